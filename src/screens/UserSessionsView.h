#pragma once

#include "core/Map.h"
#include "core/String.h"
#include "net/SocketHttpExchange.h"
#include "online/Client.h"
#include "online/Session.h"
#include "ui/controls/ButtonView.h"
#include "ui/controls/SpinnerView.h"
#include "ui/draw/FontHandle.h"
#include "ui/tables/TableView.h"
#include "ui/views/FocusView.h"
#include "ui/views/View.h"
#include "ui/views/ViewCallback.h"

#include <cstdint>
#include <vector>

class ClsUserSessionsView;

// The sessions table: a chosen row goes on to the screen that owns it.
class ClsUserSessionsTableView : public ClsTableView
{
public:
    bool OnRowSelected(int32_t section, int32_t row) override;

    ClsUserSessionsView* owner = nullptr; // the screen holds the table for its whole life
};

// Shown above the login form when the account already has its most signed-in devices: it lists
// the account's sessions with their device and sign-in time, lets the operator sign one out
// ("Continue") and then tells its opener, which logs in again. It talks to the web service with
// the e-mail address and password typed into the form, since this device has no session yet;
// its copies of them are wiped when the screen is done (Continue succeeded, or Cancel).
//
// Application thread only; replies come through its own request exchange from the socket poll.
class ClsUserSessionsView : public ClsView, public ClsSocketHttpExchangeTarget
{
public:
    static constexpr int32_t kWidth = 350;
    static constexpr int32_t kHeight = 500;

    ClsUserSessionsView();
    ~ClsUserSessionsView() override;

    // Keeps the e-mail address and password, lays the screen out, forgets an earlier choice
    // (Continue dimmed) and asks for the account's sessions and devices.
    bool Show(const ClsString& email, const ClsString& password);
    // The opener's callbacks: continued (a session was signed out) and cancelled, each called
    // with this screen as the sender.
    template <class T>
    bool SetCallbacks(const ClsPointer<T>& opener, bool (T::*continued)(ClsPointer<ClsView>),
                      bool (T::*cancelled)(ClsPointer<ClsView>))
    {
        continueCallback.Set(continued, opener);
        cancelCallback.Set(cancelled, opener);
        return true;
    }
    // Forgets the opener and every request under way (the form lets the screen go).
    void Release();

    // Fills the table from the last replies: one row per session whose device is known.
    bool BuildTable();
    bool OnRowSelected(int32_t section, int32_t row);
    bool OnButton(ClsPointer<ClsView> sender);

    void OnReceivedResponse(uint64_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                            bool* freeBody) override;
    bool Draw(ClsViewDraw& node) override;
    // On show the form owns the keyboard, and gives it back when it goes.
    bool OnModal(bool shown) override;

    // Whether a reply is awaited.
    bool IsWaiting() const { return pending_.Count() > 0; }
    int64_t GetChosenSession() const { return chosenSession_; }
    const std::vector<int64_t>& GetRowSessions() const { return rowSessions_; }

    ClsPointer<ClsUserSessionsTableView> table;
    ClsPointer<ClsButtonView> continueButton;
    ClsPointer<ClsButtonView> cancelButton;
    ClsPointer<ClsSpinnerView> spinner;
    ClsFontHandle textFont;
    ClsSessionSet sessions;
    ClsClientSet devices;
    ClsViewCallback continueCallback;
    ClsViewCallback cancelCallback;
    ClsOverlayKeyboard keyboard{*this};

private:
    // Queues a request of that kind with the account's headers; a request that is answered at
    // once (it could not be started) is handled as its answer, never left waiting.
    bool Send(const char* kind, const char* method, const ClsString& path);
    void Answer(const ClsString& kind, bool good, const void* body, size_t size);
    // Every reply is in: the table shows what came, the spinner goes.
    void Finish();
    void ShowSpinner();
    void HideSpinner();
    void Forget();
    ClsPointer<ClsUserSessionsView> Self() const;

    ClsString email_;
    ClsString password_;
    ClsSocketHttpExchange exchange_;
    ClsMap<int64_t, ClsString> pending_{101};
    std::vector<int64_t> rowSessions_;
    int64_t chosenSession_ = 0;
    bool laidOut_ = false;
    // The request being queued: the exchange writes its id before it may answer at once.
    bool adding_ = false;
    uint64_t addingId_ = 0;
    const char* addingKind_ = "";
    bool addingAnswered_ = false;
    // Both list requests are being queued: the table is built once after them.
    bool batching_ = false;
};

// Overwrites a text's bytes before letting it go: for passwords and session cookies.
void WipeText(ClsString& text);
