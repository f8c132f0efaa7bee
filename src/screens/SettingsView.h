#pragma once

#include "core/LoopWorker.h"
#include "core/MessageLoop.h"
#include "core/Pointer.h"
#include "net/HttpMessage.h"
#include "net/SocketHttp.h"
#include "online/DataManager.h"
#include "ui/controls/SpinnerView.h"
#include "ui/tables/TableView.h"

#include <cstdint>

// The settings tab, the library browser's fourth tab: the signed-in account (Login or Logout),
// refreshing all data from the web service, the song play report, the display and audio
// settings, the help pages, the shortcuts, the diagnostics mail, the version and the
// acknowledgements. Its sections are always, in order, Account, Data, Play, Help and App; rows
// are told apart by section and index.
//
// Application thread only. It rebuilds whenever the data manager reports changed data (a
// sign-in, a sign-out, a finished synchronisation). Signing out talks to the web service over a
// connection of its own; the diagnostics go out on a worker thread, whose answer comes back as
// a message to the tab. A spinner covers the tab while either runs, and while a refresh runs.
class ClsSettingsView : public ClsTableView,
                        public ClsDataManagerTarget,
                        public ClsSocketHttpTarget,
                        public ClsMessageTarget
{
public:
    enum Section : int32_t
    {
        kAccount = 0,
        kData = 1,
        kPlay = 2,
        kHelp = 3,
        kApp = 4
    };
    static constexpr uint64_t kCloseTimeoutMs = 60000;

    ClsSettingsView();
    ~ClsSettingsView() override;

    // Titled "Settings", built and initialised (the library browser's set-up).
    bool Setup();
    void Build();

    bool OnRowSelected(int32_t section, int32_t row) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    void OnDataChanged() override;
    bool OnMessage(int32_t type, int32_t data) override;

    // The callbacks of the login form and of the questions' "Yes" (the sender is the form or
    // the question box); the dismiss callback serves the form's cancel and every "No".
    bool OnLoggedIn(ClsPointer<ClsView> sender);
    bool OnLogoutConfirmed(ClsPointer<ClsView> sender);
    bool OnRefreshAllConfirmed(ClsPointer<ClsView> sender);
    bool OnSendDiagnosticsConfirmed(ClsPointer<ClsView> sender);
    bool OnDismiss(ClsPointer<ClsView> sender);

    // The web page of the path on the web service's host, over HTTPS.
    static ClsString WebPage(const char* path);

    bool IsSpinnerShown() const;
    bool IsSigningOut() const { return signOut_ != SignOut::kIdle; }
    bool IsSendingDiagnostics() const { return diagnostics_.IsRunning(); }

    ClsPointer<ClsSpinnerView> spinner;

private:
    enum class SignOut
    {
        kIdle,
        kConnecting,
        kAwaiting
    };
    ClsPointer<ClsSettingsView> Self();
    void ShowSpinner();
    void HideSpinner();
    void OpenLogin();
    void Ask(const char* title, const char* message, bool (ClsSettingsView::*yes)(ClsPointer<ClsView>));
    void PushScreen(const ClsPointer<ClsTableView>& screen);
    void ShowShortcuts();
    // The sign-out has ended without success: the spinner goes and the operator is told.
    void SignOutFailed(const char* text);
    void EndSignOut();
    void WipeRequest();
    // The session is gone on the web service (or was already): it goes here too.
    void SignOutLocally();
    void WaitForDiagnostics();

    void OnConnect(int32_t id, int32_t result) override;
    void OnSentRequest(int32_t id, bool ok, ClsHttpMessage* request, void* body, size_t size,
                       bool* freeBody) override;
    void OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void* body, size_t size,
                            bool* freeBody) override;
    void OnClose(int32_t id, int32_t result) override;

    ClsSocketHttp connection_;
    ClsHttpMessage request_;
    SignOut signOut_ = SignOut::kIdle;
    // The spinner waits for the data manager's next notice (a refresh).
    bool refreshing_ = false;
    ClsLoopWorker diagnostics_;
};
