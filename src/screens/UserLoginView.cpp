/*
 * Runs a form that signs the user in to the web service and stores the session it gets back. One
 * shared form is made by Instance and let go by Free. Login passes Validate and StartAttempt; the
 * connection then answers through OnConnect, which leads to SendLogin, and OnReceivedResponse,
 * which leads to HandleReply. phase_ tells which answer is awaited, and an answer that comes in
 * another phase is dropped. EndAttempt closes an attempt after a reply, a failure or Free: it
 * wipes the password copies and makes the form idle again.
 */
#include "screens/UserLoginView.h"

#include "core/DeploymentSettings.h"
#include "core/Json.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "online/DataManager.h"
#include "online/Session.h"
#include "platform/Shell.h"
#include "platform/TickCount.h"
#include "shell/ProgramConstants.h"
#include "ui/controls/MessageView.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

namespace
{
constexpr int32_t kFontSize = 16;
constexpr int32_t kMargin = 20;
constexpr int32_t kFieldWidth = 310;
constexpr int32_t kRowHeight = 40;
constexpr double kEase = 1.2;
// How much of a reply the operator is shown.
constexpr size_t kShownReplyBytes = 300;

// Keeps the form alive between showings. EndAttempt also reads it: empty means that the form has
// been let go.
ClsPointer<ClsUserLoginView> sharedForm;

// The form's background: hue 210, saturation 0.1, value 0.3.
const ClsAnimatedColour& FormColour()
{
    static const ClsAnimatedColour colour(210.0f, 0.1f, 0.3f);
    return colour;
}

void Place(ClsView& view, int32_t left, int32_t top, int32_t width, int32_t height)
{
    view.SetPosition(left, top, 0, 2, kEase);
    view.SetSize(width, height, 0, kEase);
}

// An address on the web service's site, over HTTPS.
ClsString WebPage(const char* path)
{
    // Nothing is put between host and path, so the path has to begin with a slash.
    return ClsString(ClsString("https://", ClsDeploymentSettings::Get().GetString("WebHost")), path);
}

void ShowMessage(const char* title, const ClsString& text, const ClsString& link)
{
    ClsMessageView::SetUrl(link);
    // The text goes through "%s" because it may hold part of a server's reply, in which a percent
    // sign would otherwise be read as a format.
    ClsMessageView::Show(title, "%s", text.CStr());
}

// A line break or another control character would be dropped from a request header, sending
// another address than the one typed.
bool HasControlCharacter(const ClsString& text)
{
    for (const char* p = text.CStr(); *p != 0; ++p)
    {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, fall below 0x20 and get an accented address refused.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}
} // namespace

ClsPointer<ClsUserLoginView> ClsUserLoginView::Instance()
{
    if (sharedForm.IsEmpty())
    {
        sharedForm = ClsPointer<ClsUserLoginView>(new ClsUserLoginView);
        sharedForm->SetSelf(sharedForm);
    }
    return sharedForm;
}

void ClsUserLoginView::Free()
{
    if (sharedForm.IsEmpty())
        return;
    // The local pointer keeps the form alive to the end of this method, while sharedForm is
    // emptied first so that Instance makes a new form from here on.
    ClsPointer<ClsUserLoginView> form = sharedForm;
    sharedForm = ClsPointer<ClsUserLoginView>();
    ClsPointer<ClsView> host = form->GetParent();
    if (!host.IsEmpty())
        host->DismissModal(form.Raw());
    // Somebody may still hold the form; without its callbacks it can no longer reach the opener.
    form->loggedIn_ = Callback();
    form->cancelled_ = Callback();
    form->sessionsView->Release();
    // Passing false leaves Login without a callback, since this form is not to be used again.
    if (form->IsBusy())
        form->EndAttempt(false);
}

ClsUserLoginView::ClsUserLoginView()
    : logo(new ClsLogoView), emailField(new ClsEditView), passwordField(new ClsEditView), loginButton(new ClsButtonView),
      cancelButton(new ClsButtonView), registerButton(new ClsButtonView), spinner(new ClsSpinnerView),
      sessionsView(new ClsUserSessionsView)
{
    title = "Log into your Cantilune account:";
    logo->SetSelf(logo);
    emailField->SetSelf(emailField);
    passwordField->SetSelf(passwordField);
    loginButton->SetSelf(loginButton);
    cancelButton->SetSelf(cancelButton);
    registerButton->SetSelf(registerButton);
    spinner->SetSelf(spinner);
    sessionsView->SetSelf(sessionsView);
    connection_.SetTarget(this, 0);
}

ClsUserLoginView::~ClsUserLoginView()
{
    // The connection reports to this object, so it is cut off before the members go; an end
    // reported during destruction would otherwise reach a half-destroyed form.
    connection_.SetTarget(nullptr, 0);
    sessionsView->Release();
    titleFont.Close();
}

ClsPointer<ClsUserLoginView> ClsUserLoginView::Self() const
{
    return ClsPointer<ClsUserLoginView>(GetSelf(), const_cast<ClsUserLoginView*>(this));
}

void ClsUserLoginView::PlaceField(ClsEditView& field, const char* placeholder, bool masked)
{
    if (firstShow_)
    {
        field.font.Open(InFontFolder(FontRegular), kFontSize);
        field.placeholder = placeholder;
        field.secure = masked;
        AddSubview(field.GetSelf());
    }
    // Emptied on every Show, so that a password typed earlier is not there when the form opens
    // again. The caller moves layoutCursor on after this returns.
    field.SetText("");
    Place(field, kMargin, layoutCursor, kFieldWidth, kRowHeight);
}

bool ClsUserLoginView::Show(bool openRegistration)
{
    ClsLogScope scope("ClsUserLoginView::Show(%d)\n", openRegistration ? 1 : 0);
    if (openRegistration)
        OpenUrl(WebPage("/register.htm"));
    BeginUpdate();
    // layoutCursor is the top of the next item. The logo stands at 20, the title at 120, the
    // fields at 156 and 202 and the buttons at 262. Without the register button the form ends at
    // 262 + 40 + 20 = 322, with it at 402.
    layoutCursor = kMargin;
    if (firstShow_)
        AddSubview(logo);
    Place(*logo, 135, layoutCursor, 80, 80);
    layoutCursor += 100;
    if (firstShow_)
        titleFont.Open(InFontFolder(FontRegular), kFontSize);
    layoutCursor += 36;

    PlaceField(*emailField, "Email", false);
    if (firstShow_)
    {
        emailField->SetNextFocus(passwordField);
        // No key leaves the form without a field to type into, and Enter presses Login whatever
        // has the focus.
        keyboard.SetHome(emailField);
        keyboard.SetEnter(loginButton);
    }
    emailField->SetFocus();
    layoutCursor += kRowHeight + 6;

    PlaceField(*passwordField, "Password", true);
    if (firstShow_)
        passwordField->SetNextFocus(loginButton);
    layoutCursor += kRowHeight + 20;

    const ClsPointer<ClsUserLoginView> self = Self();
    if (firstShow_)
    {
        loginButton->LoadFonts();
        loginButton->SetBackgroundColour(ColourAccent);
        loginButton->SetText("Login");
        loginButton->SetNextFocus(cancelButton);
        AddSubview(loginButton);
        cancelButton->LoadFonts();
        cancelButton->SetTextColour(ClsAnimatedColour(210.0f, 0.5f, 0.8f));
        cancelButton->SetBackgroundColour(ClsAnimatedColour(210.0f, 0.0f, 0.0f));
        cancelButton->SetText("Cancel");
        AddSubview(cancelButton);
        registerButton->LoadFonts();
        registerButton->SetBackgroundColour(ClsAnimatedColour(210.0f, 0.0f, 0.5f));
        registerButton->SetText("Create an Cantilune account.");
    }
    // While an earlier attempt still runs (the form was cancelled and opened again), Login stays
    // dimmed until it ends.
    if (!IsBusy())
        loginButton->SetCallback(&ClsUserLoginView::OnButton, self);
    cancelButton->SetCallback(&ClsUserLoginView::OnButton, self);
    registerButton->SetCallback(&ClsUserLoginView::OnButton, self);
    Place(*loginButton, kMargin, layoutCursor, 152, kRowHeight);
    // The two buttons share the width of the fields: 20 + 152 + 6 = 178, and 178 + 152 = 330,
    // which is also kMargin + kFieldWidth.
    Place(*cancelButton, 178, layoutCursor, 152, kRowHeight);
    layoutCursor += kRowHeight;

    double allowRegister = 0;
    ClsSettings::Instance()->GetDouble("allowRegister", allowRegister);
    if (allowRegister != 0)
    {
        cancelButton->SetNextFocus(registerButton);
        layoutCursor += kRowHeight;
        Place(*registerButton, kMargin, layoutCursor, kFieldWidth, kRowHeight);
        // The setting may differ from one Show to the next, so both branches look at where the
        // button is now instead of at firstShow_.
        if (registerButton->GetParent().Raw() != this)
            AddSubview(registerButton);
        layoutCursor += kRowHeight;
    }
    else
    {
        // The link is undone at both ends, so that the focus cannot move to a button that is not
        // on the form.
        if (cancelButton->nextFocus == registerButton.Raw())
        {
            cancelButton->nextFocus.Clear();
            registerButton->previousFocus.Clear();
        }
        if (registerButton->GetParent().Raw() == this)
            RemoveSubview(registerButton);
    }

    layoutCursor += kMargin;
    if (firstShow_)
        spinner->startTime = GetTickCountMs();
    Place(*spinner, 0, 0, kWidth, layoutCursor);
    SetSize(kWidth, layoutCursor, 0, kEase);
    // Cleared only here, because the one-time steps above, PlaceField's included, depend on it.
    firstShow_ = false;
    SetNeedsRedraw(true);
    EndUpdate();
    return true;
}

bool ClsUserLoginView::OnButton(ClsPointer<ClsView> sender)
{
    if (sender.Raw() == cancelButton.Raw())
    {
        Log("ClsUserLoginView::OnButton(Cancel)\n");
        // Cancel does not end a running attempt itself: unless the callback frees the form, the
        // reply is still handled when it comes.
        if (cancelled_)
            return cancelled_(GetSelf());
        return true;
    }
    if (sender.Raw() == registerButton.Raw())
    {
        OpenUrl(WebPage("/register.htm"));
        return true;
    }
    // Login can also be asked for by Enter or by OnSessionsContinue, so a running attempt is
    // tested here and not only through the missing callback.
    if (sender.Raw() != loginButton.Raw() || IsBusy())
        return true;
    Log("ClsUserLoginView::OnButton(Login)\n");
    const ClsPointer<ClsUserLoginView> self = Self();
    // Taken away before anything else, so that a second press cannot start a second attempt. Each
    // way that ends without a session has to set it again: the branch below, StartAttempt or
    // EndAttempt.
    loginButton->ClearCallback();
    if (!Validate())
    {
        loginButton->SetCallback(&ClsUserLoginView::OnButton, self);
        return true;
    }
    StartAttempt();
    return true;
}

bool ClsUserLoginView::Validate()
{
    const ClsString email = emailField->GetText();
    if (email.IsEmpty())
    {
        ShowMessage("Error", "Please enter email address.", "");
        emailField->SetFocus();
        return false;
    }
    if (HasControlCharacter(email))
    {
        ShowMessage("Error", "The email address cannot hold line breaks or control characters.", "");
        emailField->SetFocus();
        return false;
    }
    ClsString password = passwordField->GetText();
    const bool blank = password.IsEmpty();
    // Only the answer to "is it empty" is needed, so this copy of the password is wiped before a
    // message can be shown.
    WipeText(password);
    if (blank)
    {
        ShowMessage("Error", "Password cannot be blank.", "");
        passwordField->SetFocus();
        return false;
    }
    return true;
}

void ClsUserLoginView::StartAttempt()
{
    const ClsPointer<ClsUserLoginView> self = Self();
    // The attempt works on its own copies. Show empties the fields when the form is opened again,
    // and that must not change what is sent.
    attemptEmail_ = emailField->GetText();
    // Wiped before the new value is assigned, as the assignment alone could leave the old password
    // in memory.
    WipeText(attemptPassword_);
    attemptPassword_ = passwordField->GetText();
    // The last attempt's connection may still be closing, its TLS close waiting on a busy
    // service's answer. That attempt is over: its connection ends here, so that this one opens
    // its own instead of failing.
    if (connection_.IsOpen())
        connection_.Abort();
    if (!connection_.Open(true, true))
    {
        ShowMessage("Error", "Cannot open connection to Song Store", "");
        loginButton->SetCallback(&ClsUserLoginView::OnButton, self);
        return;
    }
    // Set before Connect, because OnConnect may be called from within it and ignores every answer
    // outside this phase.
    phase_ = Phase::kConnecting;
    spinner->startTime = GetTickCountMs();
    if (spinner->GetParent().Raw() != this)
        AddSubview(spinner);
    SetNeedsRedraw(true);
    // A connection that fails at once may have been answered through OnConnect already.
    if (!connection_.Connect(ClsDeploymentSettings::Get().GetString("WebHost"), true) &&
        phase_ == Phase::kConnecting)
        Failed("Cannot create connection to Song Store");
}

void ClsUserLoginView::Failed(const char* text)
{
    EndAttempt(true);
    ShowMessage("Error", text, "");
}

void ClsUserLoginView::EndAttempt(bool enableLogin)
{
    // Comes first: closing the connection below may lead to OnClose, which would report a failed
    // connection if the phase were still kConnecting.
    phase_ = Phase::kIdle;
    // The headers hold the encoded password. They are wiped before Clear, after which their values
    // can no longer be reached.
    for (ClsHttpHeader& header : request_.headers)
        WipeText(header.value);
    request_.Clear();
    WipeText(attemptPassword_);
    attemptPassword_ = ClsString();
    attemptEmail_ = ClsString();
    if (spinner->GetParent().Raw() == this)
        RemoveSubview(spinner);
    if (connection_.IsOpen())
        connection_.Close(kCloseTimeoutMs);
    // After Free the shared pointer is empty, and the button of a form that was let go is not
    // given a callback again.
    if (enableLogin && !sharedForm.IsEmpty())
        loginButton->SetCallback(&ClsUserLoginView::OnButton, Self());
    SetNeedsRedraw(true);
}

void ClsUserLoginView::OnConnect(int32_t id, int32_t result)
{
    ClsLogScope scope("ClsUserLoginView::OnConnect(%d, %d)\n", id, result);
    if (phase_ != Phase::kConnecting)
        return;
    // Failed and EndAttempt drop callbacks and show a message, which may release the last other
    // pointer to the form; this one holds it until the method returns.
    ClsPointer<ClsUserLoginView> keep = Self();
    if (result != 0)
    {
        Failed("Cannot create connection to Song Store");
        return;
    }
    // Somebody signed in meanwhile (through another opener): nothing to send.
    if (ClsSession::GetCurrent()->id != 0)
    {
        // Login becomes usable again and no message is shown, as nothing has failed.
        EndAttempt(true);
        return;
    }
    SendLogin();
}

void ClsUserLoginView::SendLogin()
{
    request_.Clear();
    request_.method = "POST";
    request_.host = ClsDeploymentSettings::Get().GetString("WebHost");
    request_.path = "/sessions/";
    // The address goes into the header as typed, which is why Validate refuses control characters
    // in it. The password is URL-encoded below and needs no such test.
    request_.SetHeader("email", "", attemptEmail_);
    ClsString encoded = UrlEncode(attemptPassword_);
    request_.SetHeader("password", "", encoded);
    // Wipes the local copy; the value in the request's header is left for EndAttempt.
    WipeText(encoded);
    ClsString client;
    client.Format("%lld", static_cast<long long>(ClsDatabase::Instance()->GetClientId()));
    request_.SetHeader("client", "", client);
    // Set before SendRequest for the same reason as in StartAttempt. If OnSentRequest has already
    // reported the failure, the phase is idle again and the test below prevents a second message.
    phase_ = Phase::kAwaiting;
    if (!connection_.SendRequest(request_, nullptr, 0) && phase_ == Phase::kAwaiting)
        Failed("Cannot create connection to Song Store");
}

void ClsUserLoginView::OnSentRequest(int32_t id, bool ok, ClsHttpMessage*, void*, size_t, bool*)
{
    // A request that was sent needs nothing more here; its reply comes through OnReceivedResponse.
    if (ok || phase_ != Phase::kAwaiting)
        return;
    Log("ClsUserLoginView::OnSentRequest(%d, failed)\n", id);
    ClsPointer<ClsUserLoginView> keep = Self();
    Failed("Cannot create connection to Song Store");
}

void ClsUserLoginView::OnClose(int32_t id, int32_t result)
{
    // A connection that ends before it was up is a failed connection; later ends come with
    // their own answer (the reply or the failed send).
    if (phase_ != Phase::kConnecting)
        return;
    Log("ClsUserLoginView::OnClose(%d, %d)\n", id, result);
    ClsPointer<ClsUserLoginView> keep = Self();
    Failed("Cannot create connection to Song Store");
}

void ClsUserLoginView::OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                                          bool*)
{
    ClsLogScope scope("ClsUserLoginView::OnReceivedResponse(%d, %d, %d)\n", id, ok ? 1 : 0,
                      response != nullptr ? response->status : 0);
    if (phase_ != Phase::kAwaiting)
        return;
    ClsPointer<ClsUserLoginView> keep = Self();
    HandleReply(ok, response, body, size);
}

ClsUserLoginView::Stored ClsUserLoginView::StoreSession(const ClsString& text)
{
    ClsJson json;
    ClsString error;
    if (!ClsJsonParser().Parse(text, json, error))
    {
        Log("The login reply is no JSON: %s\n", error.CStr());
        return Stored::kNoSession;
    }
    // The session may come as an object or as the first element of an array. An empty array or any
    // other kind of value leaves this null. It points into json, which therefore has to stay as
    // long as it is used.
    const ClsJson* record = nullptr;
    if (json.GetType() == ClsJson::kArray && json.Size() > 0)
        record = &json.GetElement(0);
    else if (json.GetType() == ClsJson::kObject)
        record = &json;
    if (record == nullptr)
    {
        Log("The login reply holds no session\n");
        return Stored::kNoSession;
    }
    ClsSession session;
    // Insert comes before SetCurrent, so a session that could not be stored does not become the
    // current one.
    if (!session.FromJson(*record) || !session.Insert())
    {
        Log("The login reply's session could not be read or stored\n");
        WipeText(session.value);
        return Stored::kUnstorable;
    }
    ClsSession::SetCurrent(session);
    // The id is kept whole: the web service's session ids outgrow 32 bits.
    if (!ClsSettings::Instance()->SetInt64("session", session.id))
        Log("The session could not be kept for the next start\n");
    WipeText(session.value);
    return Stored::kStored;
}

void ClsUserLoginView::HandleReply(bool ok, const ClsHttpResponse* response, const void* body, size_t size)
{
    const bool replied = ok && response != nullptr;
    // Status 200 or 201 counts as accepted, 302 or 401 does not.
    const bool accepted = replied && response->status >= 200 && response->status <= 299;
    ClsString text(body, body != nullptr ? size : 0);
    // A service that never answered gets a reason, not an empty reply.
    if (!replied && text.IsEmpty() && connection_.HasTimedOut())
        text = "timed out";
    Stored stored = Stored::kNoSession;
    // The request's path is read before EndAttempt clears the request.
    if (accepted && request_.path == "/sessions/")
        stored = StoreSession(text);
    const bool signedIn = stored == Stored::kStored;
    // The sessions screen logs in again with what this attempt sent.
    const ClsString email = attemptEmail_;
    ClsString password = attemptPassword_;
    // Wipes the copy on each of the returns below. It holds a reference, so it has to be declared
    // after password, which makes it go before password does.
    struct WipeOnReturn
    {
        ClsString& text;
        ~WipeOnReturn() { WipeText(text); }
    } wipe{password};
    // The connection closes and the copies of the password go, whatever came.
    EndAttempt(!signedIn);
    if (signedIn)
    {
        WipeText(text);
        passwordField->SetText("");
        ClsDataManager::Instance()->RefreshUser();
        if (loggedIn_)
        {
            // Called through a copy, because the opener may call Free from inside it, and that
            // empties loggedIn_ while the call is still running.
            Callback call = loggedIn_;
            call(GetSelf());
        }
        return;
    }
    // A session that could not be read or stored carries its cookie: the reply is not shown.
    if (stored == Stored::kUnstorable)
    {
        WipeText(text);
        text = "The reply of Song Store holds no session that could be stored.";
    }
    else if (replied && !accepted && text.Find("session") >= 0)
    {
        // The account has its most devices signed in: the operator may sign one out.
        ShowSessions(email, password);
        return;
    }
    // The limit applies before the line breaks are doubled, so the text in the message can be
    // longer than kShownReplyBytes.
    const size_t shown = Utf8PrefixLength(text.CStr(), text.Length(), kShownReplyBytes);
    ClsString reply(text.CStr(), shown);
    reply.Replace("\n", "\n\n");
    ClsString message("Login failed; '", reply);
    message.Append("'.\n\nClick here for more information...");
    ShowMessage("Cantilune Store.", message, WebPage("/account.htm"));
}

void ClsUserLoginView::ShowSessions(const ClsString& email, const ClsString& password)
{
    sessionsView->Show(email, password);
    sessionsView->SetCallbacks(Self(), &ClsUserLoginView::OnSessionsContinue, &ClsUserLoginView::OnSessionsCancel);
    // The root view is preferred as host; the form's own parent serves when there is no root view.
    ClsPointer<ClsView> host = InternalRootView.IsEmpty() ? GetParent() : InternalRootView;
    // If the sessions view is already up on this host, the Show above has given it the new login
    // and it must not be shown as modal a second time.
    if (host.IsEmpty() || sessionsView->GetParent().Raw() == host.Raw())
        return;
    host->ShowModal(sessionsView);
}

// The sender is the sessions view itself, so its parent is the host to dismiss it from. The login
// then goes through OnButton with what the fields hold now, including Validate.
bool ClsUserLoginView::OnSessionsContinue(ClsPointer<ClsView> sender)
{
    Log("ClsUserLoginView::OnSessionsContinue()\n");
    ClsPointer<ClsView> host = sender->GetParent();
    if (!host.IsEmpty())
        host->DismissModal(sender.Raw());
    // The same login again, now that a device was signed out.
    return OnButton(loginButton);
}

// The login form stays open with Login usable, because HandleReply ended the attempt before it
// showed the sessions.
bool ClsUserLoginView::OnSessionsCancel(ClsPointer<ClsView> sender)
{
    Log("ClsUserLoginView::OnSessionsCancel()\n");
    ClsPointer<ClsView> host = sender->GetParent();
    if (!host.IsEmpty())
        host->DismissModal(sender.Raw());
    return true;
}

bool ClsUserLoginView::OnModal(bool shown)
{
    // The form's key handling is switched on and off together with its being shown as modal.
    keyboard.Show(shown);
    return ClsView::OnModal(shown);
}

bool ClsUserLoginView::Draw(ClsViewDraw& node)
{
    // The background is added first and the title after it, so that the title is drawn on top.
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(), FormColour(),
                                 ClsAnimatedValue(255)));
    // The 120 is where layoutCursor stands in Show after the logo, 20 + 100. A change to the
    // logo's place or height there has to be made here as well.
    node.AddDraw(new ClsFontWrappedDraw(titleFont, title, kMargin, 120, ColourAccent, ClsAnimatedValue(255), 0,
                                        kFieldWidth, -1));
    return true;
}
