#include "support/ModelFixtures.h"
#include "support/WebServiceStandIn.h"

std::string StandInAccountData()
{
    // The ids tie the lists together, so change them together. Transaction 700 holds item 7001 for
    // product 20, whose item 201 names song 1001; product 20 is in price band 5, which asks 0.99
    // in currency 1. Subscription 90 joins user 31 to plan 10, which is for subscribable 1.
    // Sessions and clients start empty; ClsSignedInProgram adds a session for user 31, so that id
    // has to stay.
    ClsJson data = ParseJson(R"({
      "accounts": [{"email": "ann@example.org", "password": "p&ss word", "idUser": 31}],
      "users": [{"id": 31, "email": "ann@example.org", "password": "digest", "salt": "s", "name": "Ann",
                 "idCountry": 44, "idCurrency": 1, "stripeID": "cus_31", "idPaymentMethod": null, "maxClients": 3}],
      "sessions": [], "clients": [],
      "settings": {"allowRegister": 1},
      "currencies": [{"id": 1, "name": "Pound", "format": "£%.2f", "code": "GBP"},
                     {"id": 2, "name": "Dollar", "format": "$%.2f", "code": "USD"}],
      "countries": [{"id": 44, "name": "United Kingdom", "idDefaultCurrency": 1}],
      "subscribables": [{"id": 1, "name": "Songs", "stripeCode": "tier_songs", "bits": 3},
                        {"id": 2, "name": "Legacy Songs", "stripeCode": "tier_legacy", "bits": 1}],
      "priceBands": [{"id": 5, "name": "Standard", "items": [{"id": 51, "idPriceBand": 5, "idCurrency": 1,
                      "idSubscribable": 1, "amount": 0.99}]}],
      "plans": [{"id": 10, "idSubscribable": 1, "idCurrency": 1, "interval": "0001-00-00", "dbAmount": 49.99,
                 "stripeCode": "plan_year"}],
      "products": [{"id": 20, "name": "Morning Light", "appleCode": "apple.ml", "stripeCode": "prod_ml",
                    "idPriceBand": 5, "items": [{"id": 201, "idProduct": 20, "idSong": 1001,
                    "directory": "morning-light"}]}],
      "transactions": [{"id": 700, "externalSource": 2, "externalID": "pi_700", "idOrder": null,
                        "idGrossCurrency": 1, "grossAmount": 0.99, "idNetCurrency": 1, "netAmount": 0.8,
                        "datetime": "2024-02-01T09:30:00Z", "items": [{"id": 7001, "idTransaction": 700,
                        "idProduct": 20, "idSubscribable": null, "idPlan": null, "externalID": "li_7001",
                        "idCurrency": 1, "amount": 0.99, "fxRate": 1, "datetime": "2024-02-01T09:30:00Z"}]}],
      "subscriptions": [{"id": 90, "idUser": 31, "idPlan": 10, "stripeCode": "sub_90", "status": 1,
                         "validUntil": "2025-01-31"}],
      "songs": [], "arrangements": [], "playlists": [], "changes": []
    })");
    data.GetOrAddMember(ClsString("songs")).GetOrAddElement(0) = FixtureSong::Json();
    data.GetOrAddMember(ClsString("arrangements")).GetOrAddElement(0) = FixtureSong::ArrangementJson();
    return WriteJson(data);
}
