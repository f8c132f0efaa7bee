"""The local demo service: lets a newcomer try the program's main job without the maker's web
service. The launcher (launcher.py) runs it when no web service is configured. It starts the web
service's and the object store's stand-ins (beside this file) on free ports of 127.0.0.1 with
the demo catalogue (made by the build: service/make-demo.sh), points the program at them and runs
it; both stand-ins end with the program.

Everything the demo keeps lives in its own folder ($XDG_DATA_HOME/cantilune-demo, else
~/.local/share/cantilune-demo): a certificate authority and a server certificate made on the
first run (trusted by the program through SSL_CERT_FILE in this run only), the demo account's
password and the store's keys, made at random on the first run, a copy of the catalogue, what
the program sent the service (its devices, its sessions and the changes it uploaded), and the
deployment file of the run. The launcher's --fresh sets that folder aside with the program's
database, and the demo starts afresh.
"""

import ctypes
import json
import os
import secrets
import shutil
import signal
import sqlite3
import subprocess
import urllib.parse

from local_server import read_kept, write_durably

HERE = os.path.dirname(os.path.abspath(__file__))
EMAIL = "demo@example.com"
BUCKET = "cantilune-demo"


def data_folder():
    base = os.environ.get("XDG_DATA_HOME", "")
    if not base.startswith("/"):
        base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "cantilune-demo")


def make_certificates(folder):
    """The demo's own authority and a certificate it signed for localhost and 127.0.0.1."""
    authority = os.path.join(folder, "authority.pem")
    if os.path.exists(authority) and os.path.exists(os.path.join(folder, "server.pem")):
        return
    work = os.path.join(folder, "tls.work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    def openssl(*arguments):
        subprocess.run(["openssl"] + list(arguments), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=work)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-keyout", "authority.key",
            "-out", "authority.pem", "-subj", "/CN=Cantilune demo authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=localhost")
    with open(os.path.join(work, "names.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "authority.pem", "-CAkey", "authority.key",
            "-CAcreateserial", "-days", "3650", "-out", "server.pem", "-extfile", "names.ext")
    for name in ("authority.pem", "server.pem", "server.key"):
        os.replace(os.path.join(work, name), os.path.join(folder, name))
    # The authority's key is needed no more: nothing else can be signed under it.
    shutil.rmtree(work)


def secrets_of(folder):
    """The demo account's password and the store's keys, made once (again when the file that
    keeps them was found damaged and set aside)."""
    path = os.path.join(folder, "account.json")
    made = read_kept(path, "the demo's account")
    if made is None or not all(isinstance(made.get(name), str) for name in ("email", "password", "accessKey", "secret")):
        made = {"email": EMAIL, "password": secrets.token_urlsafe(9),
                "accessKey": "DEMO" + secrets.token_hex(8).upper(), "secret": secrets.token_urlsafe(24)}
        write_durably(path, json.dumps(made), 0o600)
    return made


def same_file(a, b):
    if not os.path.exists(a) or not os.path.exists(b):
        return False
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def copy_catalogue(source, folder):
    """The catalogue's copy in the demo's folder, renewed when the build made another."""
    target = os.path.join(folder, "catalogue")
    # The songs and the background chooser's index: a copy made before the index came is renewed.
    stamps = ["songs.json", os.path.join("store", "contentV1", "visual2", "index.plist")]
    if all(same_file(os.path.join(source, stamp), os.path.join(target, stamp)) for stamp in stamps):
        return target
    shutil.rmtree(target + ".new", ignore_errors=True)
    shutil.copytree(source, target + ".new")
    shutil.rmtree(target, ignore_errors=True)
    os.replace(target + ".new", target)
    return target


def account_data(catalogue, account):
    with open(os.path.join(catalogue, "songs.json")) as f:
        songs = json.load(f)
    products, items = [], []
    for n, song in enumerate(songs["songs"]):
        product = 20 + n
        products.append({"id": product, "name": song["title"], "appleCode": "demo.%d" % product,
                         "stripeCode": "prod_demo_%d" % product, "idPriceBand": 5,
                         "items": [{"id": 200 + n, "idProduct": product, "idSong": song["id"],
                                    "directory": song["directory"]}]})
        items.append({"id": 7000 + n, "idTransaction": 700, "idProduct": product, "idSubscribable": None,
                      "idPlan": None, "externalID": "li_demo_%d" % n, "idCurrency": 1, "amount": 0,
                      "fxRate": 1, "datetime": "2024-02-01T09:30:00Z"})
    return {
        "accounts": [{"email": account["email"], "password": account["password"], "idUser": 31}],
        "users": [{"id": 31, "email": account["email"], "password": "", "salt": "", "name": "Demo",
                   "idCountry": 44, "idCurrency": 1, "stripeID": "cus_demo", "idPaymentMethod": None,
                   "maxClients": 3}],
        "sessions": [], "clients": [],
        "settings": {"allowRegister": 0},
        "currencies": [{"id": 1, "name": "Pound", "format": "£%.2f", "code": "GBP"}],
        "countries": [{"id": 44, "name": "United Kingdom", "idDefaultCurrency": 1}],
        "subscribables": [{"id": 1, "name": "Songs", "stripeCode": "tier_songs", "bits": 3}],
        "priceBands": [{"id": 5, "name": "Standard", "items": [{"id": 51, "idPriceBand": 5, "idCurrency": 1,
                                                                "idSubscribable": 1, "amount": 0}]}],
        "plans": [{"id": 10, "idSubscribable": 1, "idCurrency": 1, "interval": "0001-00-00", "dbAmount": 0,
                   "stripeCode": "plan_demo"}],
        "products": products,
        "transactions": [{"id": 700, "externalSource": 2, "externalID": "pi_demo", "idOrder": None,
                          "idGrossCurrency": 1, "grossAmount": 0, "idNetCurrency": 1, "netAmount": 0,
                          "datetime": "2024-02-01T09:30:00Z", "items": items}],
        "subscriptions": [{"id": 90, "idUser": 31, "idPlan": 10, "stripeCode": "sub_demo", "status": 1,
                           "validUntil": "2099-12-31"}],
        "songs": songs["songs"], "arrangements": songs["arrangements"], "playlists": [], "changes": [],
    }


def end_with_us():
    """In the program's child process: it gets SIGTERM should this launcher end first."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class DemoFailure(Exception):
    """The demo service could not be started; the text says what failed."""


def start(command):
    """A stand-in, ended with us: its standard input is our pipe, and it ends when that closes."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("PORT "):
        process.kill()
        process.wait()
        raise DemoFailure("%s did not start" % os.path.basename(command[1]))
    return process, int(line.split()[1])


def devices_named(database):
    """The devices the program's database belongs to: its own and its sessions'. Empty without a
    database; None when it cannot be read (the program then says what is wrong with it)."""
    if not os.path.isfile(database):
        return set()
    try:
        connection = sqlite3.connect("file:%s?mode=ro" % urllib.parse.quote(database), uri=True)
        try:
            devices = {row[0] for row in connection.execute("SELECT id FROM Clients")}
            devices |= {row[0] for row in connection.execute("SELECT idClient FROM Sessions WHERE idClient IS NOT NULL")}
        finally:
            connection.close()
    except sqlite3.Error:
        return None
    return devices


def run(program, catalogue, arguments, tell, database, set_aside_database):
    """Starts the demo service and the program on it, and answers the program's exit status once
    it has ended and the service with it. tell(text) says something to the user; database is the
    program's client.db, which set_aside_database(reason) sets aside."""
    folder = data_folder()
    os.makedirs(folder, mode=0o700, exist_ok=True)
    make_certificates(folder)
    account = secrets_of(folder)
    catalogue = copy_catalogue(catalogue, folder)
    state = os.path.join(folder, "service-state.json")
    # A database whose device this demo never registered (the demo's folder was removed, its
    # state lost, or the database was made with a web service) would meet a service that knows
    # neither its device nor its session: "logged out by another sign-in", and then its library
    # set aside as from an unknown device. It is set aside now instead, and the program starts
    # with a new one, which signs in and registers with this demo.
    kept = read_kept(state, "the service's devices, sessions and changes", lists=("sessions", "clients", "changes"))
    known = {device.get("id") for device in (kept or {}).get("clients", []) if isinstance(device, dict)}
    devices = devices_named(database)
    if devices and not devices <= known:
        set_aside_database("it belongs to another web service or to a demo set aside or removed")
    data_path = os.path.join(folder, "service-data.json")
    write_durably(data_path, json.dumps(account_data(catalogue, account)), 0o600)

    tls = ["--cert", os.path.join(folder, "server.pem"), "--key", os.path.join(folder, "server.key"),
           "--events", os.devnull]
    # The store's secret goes to it in a file of the user's own, never on its command line,
    # which every user of the computer can read.
    secret_path = os.path.join(folder, "store-secret")
    write_durably(secret_path, account["secret"], 0o600)
    service, service_port = start(["/usr/bin/python3", os.path.join(HERE, "web_service_server.py")] + tls +
                                  ["--data", data_path, "--keep", state])
    store, store_port = start(["/usr/bin/python3", os.path.join(HERE, "object_store_server.py")] + tls +
                              ["--root", os.path.join(catalogue, "store"), "--bucket", BUCKET,
                               "--access-key=" + account["accessKey"], "--secret-file", secret_path,
                               "--public", "contentV1/visual2/*", "--public", "contentV2/audio/*/Preview.mp3",
                               # The projection's backgrounds come over plain HTTP.
                               "--plain"])
    deployment = os.path.join(folder, "deployment.conf")
    write_durably(deployment, "# Written by the demo for this run: the local demo service.\n"
                              "WebHost=localhost:%d\nContentHost=localhost:%d\nPreviewContentHost=localhost:%d\n"
                              "ContentBucket=%s\nAccessKeyId=%s\nSecretAccessKey=%s\n" % (
                                  service_port, store_port, store_port, BUCKET, account["accessKey"],
                                  account["secret"]), 0o600)

    tell("Cantilune demo: a local demo service on 127.0.0.1 stands in for the web service.\n"
         "  Log in with e-mail:  %s\n"
         "            password:  %s\n"
         "  The demo's data:     %s (--fresh sets it aside, with the program's database)"
         % (account["email"], account["password"], folder))

    environment = dict(os.environ)
    environment["CANTILUNE_DEPLOYMENT"] = deployment
    environment["SSL_CERT_FILE"] = os.path.join(folder, "authority.pem")
    # The demo service is on this computer: it is reachable whether or not the computer has a
    # route to the internet.
    environment["CANTILUNE_INTERNET_CONNECTED"] = "1"
    program = subprocess.Popen([program] + arguments, env=environment, preexec_fn=end_with_us)

    def pass_on(number, _frame):
        program.send_signal(number)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, pass_on)
    status = program.wait()
    for process in (service, store):
        process.stdin.close()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return status if status >= 0 else 128 - status
