#pragma once

#include "core/String.h"
#include "net/HttpMessage.h"
#include "net/SocketHttp.h"
#include "screens/UserSessionsView.h"
#include "shell/LogoView.h"
#include "ui/controls/ButtonView.h"
#include "ui/controls/EditView.h"
#include "ui/controls/SpinnerView.h"
#include "ui/draw/FontHandle.h"
#include "ui/views/FocusView.h"
#include "ui/views/View.h"

#include <cstdint>
#include <functional>

// The login form, one panel for the whole run shown as a modal overlay of the operator window's
// root view: it asks for the account's e-mail address and password, posts them to the web
// service's sessions resource, stores the session that comes back as the current session (and
// its id in the setting "session") and tells its opener.
//
// Openers call Instance, Show, SetCallbacks, then ShowModal of the form on the root view. The
// form never dismisses itself: the opener's callbacks take it off (their sender is the form).
//
// Application thread only: button callbacks come from the view toolkit, connection callbacks
// from the application's socket poll.
class ClsUserLoginView : public ClsView, public ClsSocketHttpTarget
{
public:
    static constexpr int32_t kWidth = 350;
    static constexpr uint64_t kCloseTimeoutMs = 60000;

    // The shared form, made on first use.
    static ClsPointer<ClsUserLoginView> Instance();
    // Lets the form go (at shut-down): it leaves the root view, its connection closes and its
    // opener is let go.
    static void Free();

    ClsUserLoginView();
    ~ClsUserLoginView() override;

    // Lays the form out afresh with empty fields and Login active; true opens the web site's
    // registration page in the browser first.
    bool Show(bool openRegistration);
    // The object told of the outcome and its two member callbacks (called with the form as the
    // sender), replacing earlier ones. The opener is held until the next call or Free.
    template <class T>
    bool SetCallbacks(const ClsPointer<T>& opener, bool (T::*loggedIn)(ClsPointer<ClsView>),
                      bool (T::*cancelled)(ClsPointer<ClsView>))
    {
        loggedIn_ = Bind(opener, loggedIn);
        cancelled_ = Bind(opener, cancelled);
        return true;
    }

    // The buttons' callback. Login is dimmed from the press until the attempt ends, so one
    // attempt runs at a time.
    bool OnButton(ClsPointer<ClsView> sender);
    // False, with the operator told why and the field focused, when the fields cannot be sent.
    bool Validate();
    // The device-sessions screen's callbacks: a session was signed out (log in again), or the
    // operator gave up there (the form stays).
    bool OnSessionsContinue(ClsPointer<ClsView> sender);
    bool OnSessionsCancel(ClsPointer<ClsView> sender);

    bool Draw(ClsViewDraw& node) override;
    // On show the form owns the keyboard, and gives it back when it goes.
    bool OnModal(bool shown) override;

    // An attempt is under way (connecting, or waiting for the reply).
    bool IsBusy() const { return phase_ != Phase::kIdle; }

    ClsPointer<ClsLogoView> logo;
    ClsPointer<ClsEditView> emailField;
    ClsPointer<ClsEditView> passwordField;
    ClsPointer<ClsButtonView> loginButton;
    ClsPointer<ClsButtonView> cancelButton;
    ClsPointer<ClsButtonView> registerButton;
    ClsPointer<ClsSpinnerView> spinner;
    ClsPointer<ClsUserSessionsView> sessionsView;
    ClsString title;
    ClsFontHandle titleFont;
    int32_t layoutCursor = 0;
    ClsOverlayKeyboard keyboard{*this};

private:
    using Callback = std::function<bool(ClsPointer<ClsView>)>;
    template <class T> static Callback Bind(const ClsPointer<T>& opener, bool (T::*function)(ClsPointer<ClsView>))
    {
        if (opener.IsEmpty() || function == nullptr)
            return Callback();
        return [opener, function](ClsPointer<ClsView> sender) { return (opener.Raw()->*function)(sender); };
    }
    enum class Phase
    {
        kIdle,
        kConnecting,
        kAwaiting
    };

    ClsPointer<ClsUserLoginView> Self() const;
    void PlaceField(ClsEditView& field, const char* placeholder, bool masked);
    // Connects; the request goes out once the connection is up.
    void StartAttempt();
    void SendLogin();
    // The attempt is over: spinner gone, connection closing, the request's copy of the
    // password wiped, Login active again (unless signed in).
    void EndAttempt(bool enableLogin);
    void Failed(const char* text);
    void HandleReply(bool ok, const ClsHttpResponse* response, const void* body, size_t size);
    enum class Stored
    {
        kStored,
        kNoSession, // no JSON, or no record in it
        kUnstorable // a record that did not read, or could not be stored
    };
    Stored StoreSession(const ClsString& text);
    void ShowSessions(const ClsString& email, const ClsString& password);

    void OnConnect(int32_t id, int32_t result) override;
    void OnSentRequest(int32_t id, bool ok, ClsHttpMessage* request, void* body, size_t size,
                       bool* freeBody) override;
    void OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                            bool* freeBody) override;
    void OnClose(int32_t id, int32_t result) override;

    ClsSocketHttp connection_;
    ClsHttpMessage request_;
    // What the fields held when Login was pressed: the attempt sends these, also when the form
    // is shown again (which empties the fields) before the connection is up.
    ClsString attemptEmail_;
    ClsString attemptPassword_;
    Callback loggedIn_;
    Callback cancelled_;
    Phase phase_ = Phase::kIdle;
    bool firstShow_ = true;
};
