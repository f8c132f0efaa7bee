/*
 * Builds the rows of the settings tab and carries out what a selected row asks for. Selections
 * arrive at OnRowSelected, which opens a page or screen directly or first puts a yes/no question,
 * whose Yes handler then starts the work. Signing out moves signOut_ from kIdle to kConnecting to
 * kAwaiting through the connection's callbacks, and success and failure both end in EndSignOut.
 * Sign-out, refresh and diagnostics share one spinner, so each clears its own state before calling
 * HideSpinner. Build has to keep its row order in step with the indices OnRowSelected switches on.
 */
#include "screens/SettingsView.h"

#include "core/Application.h"
#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "online/ServiceVersion.h"
#include "online/Session.h"
#include "platform/Shell.h"
#include "platform/TickCount.h"
#include "screens/AcknowledgementsView.h"
#include "screens/AudioSettingsView.h"
#include "screens/DisplaySettingsView.h"
#include "screens/SettingsRows.h"
#include "screens/UserLoginView.h"
#include "shell/ApplicationDiagnostics.h"
#include "shell/InternalView.h"
#include "ui/controls/MessageView.h"
#include "ui/tables/TableRowKinds.h"


namespace
{
// The diagnostics worker's answer to the tab; its data is a ClsApplicationDiagnostics::Result.
constexpr int32_t kDiagnosticsDone = 1;

// Records the pointer in the view as its self pointer before the view is used, since calls such as
// Self() build theirs from GetSelf().
template <class T> ClsPointer<T> Own(T* view)
{
    ClsPointer<T> pointer(view);
    pointer->SetSelf(ClsPointer<ClsView>(pointer));
    return pointer;
}

ClsPointer<ClsTableButtonRowView> ButtonRow(const char* text, const ClsAnimatedColour& colour)
{
    ClsPointer<ClsTableButtonRowView> row(new ClsTableButtonRowView);
    row->label.SetText(text);
    row->textColour = colour;
    row->SetSelectable(true);
    return row;
}

ClsPointer<ClsTableTextRowView> SelectableRow(const char* text)
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
    row->textLabel.SetText(text);
    row->SetSelectable(true);
    return row;
}

// A caption with a text the operator can read but not change.
ClsPointer<ClsTableEditRowView> ReadOnlyRow(const char* label, const ClsString& text)
{
    ClsPointer<ClsTableEditRowView> row(new ClsTableEditRowView);
    row->label.SetText(label);
    row->edit.SetText(text);
    row->edit.enabled = false;
    return row;
}

// Takes a form or question off the view it is shown over.
void TakeOff(const ClsPointer<ClsView>& sender)
{
    if (sender.IsEmpty())
        return;
    // The form is reached through its parent because that view is the one asked to dismiss it. A
    // sender without a parent is already off, and nothing happens.
    ClsPointer<ClsView> holder = sender->GetParent();
    if (!holder.IsEmpty())
        holder->DismissModal(sender.Raw());
}

} // namespace

ClsSettingsView::ClsSettingsView() : spinner(Own(new ClsSpinnerView))
{
    connection_.SetTarget(this, 0);
}

ClsSettingsView::~ClsSettingsView()
{
    // The connection loses its target first, so that nothing it reports during the teardown calls
    // into a half-destroyed tab. The diagnostics worker comes next, because it was started with
    // this tab as the receiver of its answer. Only then are the rows and the view itself taken
    // down.
    connection_.SetTarget(nullptr, 0);
    WaitForDiagnostics();
    WipeRequest();
    titleFont.Close();
    Clear();
    EndUpdate();
    Detach();
}

ClsPointer<ClsSettingsView> ClsSettingsView::Self()
{
    // Built from the stored self pointer and not from the raw this alone, so the tab must have
    // been given its self pointer before anything here calls Self().
    return ClsPointer<ClsSettingsView>(GetSelf(), this);
}

bool ClsSettingsView::Setup()
{
    SetTitle("Settings");
    Build();
    return Init();
}

ClsString ClsSettingsView::WebPage(const char* path)
{
    return ClsString(ClsString("https://", ClsDeploymentSettings::Get().GetString("WebHost")), path);
}

// ------------------------------------------------------------------------------------ build

void ClsSettingsView::Build()
{
    ClsLogScope scope("ClsSettingsView::Build()\n");
    Clear();
    const ClsSession* session = ClsSession::GetCurrent();

    SetSectionHeader(SettingsHeader("Account"));
    // With a user the Login or Logout row sits at index 2, after name and email; without one it is
    // at index 0. OnRowSelected therefore handles the account section without looking at the row
    // index.
    if (!session->user.IsEmpty())
    {
        AddRow(true, ReadOnlyRow("Name", session->user->name));
        AddRow(true, ReadOnlyRow("Email", session->user->email));
    }
    if (session->id != 0)
        AddRow(true, ButtonRow("Logout", ClsAnimatedColour(255, 50, 50)));
    else
        AddRow(true, ButtonRow("Login", ClsAnimatedColour(50, 255, 50)));

    // The four AddSection calls make Data to App the sections 1 to 4 of the Section enum. Adding,
    // removing or moving a row or section here needs a matching change in the cases of
    // OnRowSelected.
    AddSection();
    SetSectionHeader(SettingsHeader("Data"));
    AddRow(true, ButtonRow("Refresh All Data", ClsAnimatedColour(50, 200, 50)));
    AddRow(true, SelectableRow("Song Play Report..."));

    AddSection();
    SetSectionHeader(SettingsHeader("Play"));
    AddRow(true, MakeDisclosureRow("Display", 0));
    AddRow(true, MakeDisclosureRow("Audio", 0));

    AddSection();
    SetSectionHeader(SettingsHeader("Help"));
    for (const char* text : {"Shortcuts...", "Application Support...", "Report a Problem...", "Send Feedback...",
                             "Send Application Diagnostics..."})
        AddRow(true, SelectableRow(text));
    SetSectionFooter(SettingsFooter("These diagnostics can be useful to speed up fixing of any problems with the "
                                    "app. Also you can send in diagnostics from here if requested to do so by "
                                    "Cantilune support."));

    AddSection();
    SetSectionHeader(SettingsHeader("App"));
    AddRow(true, ReadOnlyRow("Version", ApplicationVersion));
    AddRow(true, MakeDisclosureRow("Acknowledgements", 0));
    SetSectionFooter(SettingsFooter(""));
    EndUpdate();
    // The spinner stays on top of the rows built anew.
    if (IsSpinnerShown())
    {
        RemoveSubview(ClsPointer<ClsView>(spinner));
        AddSubview(ClsPointer<ClsView>(spinner));
    }
}

// ------------------------------------------------------------------------------------ spinner

bool ClsSettingsView::IsSpinnerShown() const
{
    // The spinner's parent is the only record of whether it shows, so there is no separate flag to
    // keep in step.
    return spinner->GetParent().Raw() == this;
}

void ClsSettingsView::ShowSpinner()
{
    spinner->SetPosition(0, 0, 0, 2, 1.2);
    spinner->SetSize(GetWidth(), GetHeight(), 0, 1.2);
    if (!IsSpinnerShown())
    {
        spinner->startTime = GetTickCountMs();
        AddSubview(ClsPointer<ClsView>(spinner));
    }
    SetNeedsRedraw(true);
}

void ClsSettingsView::HideSpinner()
{
    // One spinner covers every wait: it goes when the last one has ended.
    if (IsSigningOut() || refreshing_ || IsSendingDiagnostics())
        return;
    if (IsSpinnerShown())
        RemoveSubview(ClsPointer<ClsView>(spinner));
    SetNeedsRedraw(true);
}

bool ClsSettingsView::OnResize(int32_t newWidth, int32_t newHeight)
{
    spinner->SetPosition(0, 0, 0, 2, 1.2);
    spinner->SetSize(newWidth, newHeight, 0, 1.2);
    return ClsTableView::OnResize(newWidth, newHeight);
}

void ClsSettingsView::OnDataChanged()
{
    // Any notice from the data manager ends the refresh wait. A sign-out or diagnostics mail still
    // running keeps the spinner, and Build then lifts it above the new rows.
    refreshing_ = false;
    HideSpinner();
    Build();
}

// ------------------------------------------------------------------------------------ rows

bool ClsSettingsView::OnRowSelected(int32_t section, int32_t row)
{
    Log("ClsSettingsView::OnRowSelected(%d, %d)\n", section, row);
    // Section and row make one number: Audio, row 1 of section 2, is 21, and the diagnostics row
    // is 34. This works only while no section has more than ten rows, since row 10 of section 1
    // would give 20, the number of Display. Outside the account section, a row without a case,
    // such as the version at 40, does nothing.
    switch (section * 10 + row)
    {
    case kData * 10 + 0:
        Ask("Refresh All", "This can take a few minutes to complete. Do you want to continue?",
            &ClsSettingsView::OnRefreshAllConfirmed);
        return true;
    case kData * 10 + 1:
        OpenUrl(WebPage("/plays"));
        return true;
    case kPlay * 10 + 0:
        PushScreen(ClsPointer<ClsTableView>(Own(new ClsDisplaySettingsView)));
        return true;
    case kPlay * 10 + 1:
        PushScreen(ClsPointer<ClsTableView>(Own(new ClsAudioSettingsView)));
        return true;
    case kHelp * 10 + 0:
        ShowShortcuts();
        return true;
    case kHelp * 10 + 1:
        OpenUrl(WebPage("/support"));
        return true;
    case kHelp * 10 + 2:
        OpenUrl(WebPage("/reportProblem"));
        return true;
    case kHelp * 10 + 3:
        OpenUrl(WebPage("/feedback"));
        return true;
    case kHelp * 10 + 4:
        Ask("Diagnostics",
            "Do you want to send diagnostics to Cantilune?\n\nThis contains only information about how this "
            "Cantilune app has performed. It does not contain any other information about your device.",
            &ClsSettingsView::OnSendDiagnosticsConfirmed);
        return true;
    case kApp * 10 + 1:
    {
        // Titled, built and initialised here, because PushScreen calls Setup only on the display
        // and audio screens.
        ClsPointer<ClsAcknowledgementsView> screen = Own(new ClsAcknowledgementsView);
        screen->SetTitle("Acknowledgements");
        screen->Build();
        screen->Init();
        ClsStackView* stack = StackOfScreen(*this);
        if (stack != nullptr)
            stack->Push(ClsPointer<ClsStackableView>(screen), ClsPointer<ClsStackableView>(Self()));
        return true;
    }
    default:
        break;
    }
    // Only the Login or Logout row of the account can be selected (the name and address are not).
    if (section == kAccount)
    {
        if (ClsSession::GetCurrent()->id == 0)
            OpenLogin();
        else
            Ask("Logout",
                "Are you sure you want to logout?\n\nYou will not be able to play purchased songs on this device "
                "whilst signed out.",
                &ClsSettingsView::OnLogoutConfirmed);
    }
    return true;
}

// Both buttons are bound to this tab through Self(). Each Yes handler has to call TakeOff on the
// box it receives as the sender, as OnDismiss does for No.
void ClsSettingsView::Ask(const char* title, const char* message, bool (ClsSettingsView::*yes)(ClsPointer<ClsView>))
{
    ClsPointer<ClsQuestionView> box = ClsQuestionView::Make();
    box->SetTitle(title);
    box->SetMessage(message);
    box->AddButton("Yes", ClsViewCallback(yes, Self()), true);
    box->AddButton("No", ClsViewCallback(&ClsSettingsView::OnDismiss, Self()), false);
    box->Show();
}

void ClsSettingsView::PushScreen(const ClsPointer<ClsTableView>& screen)
{
    ClsStackView* stack = StackOfScreen(*this);
    if (stack == nullptr)
        return;
    // The type is looked up at run time to reach the right Setup, which runs before the push.
    // Another kind of screen would be pushed without being set up.
    if (auto* display = dynamic_cast<ClsDisplaySettingsView*>(screen.Raw()))
        display->Setup();
    else if (auto* audio = dynamic_cast<ClsAudioSettingsView*>(screen.Raw()))
        audio->Setup();
    stack->Push(ClsPointer<ClsStackableView>(screen), ClsPointer<ClsStackableView>(Self()));
}

void ClsSettingsView::ShowShortcuts()
{
    auto* window = dynamic_cast<ClsInternalView*>(InternalRootView.Raw());
    if (window != nullptr)
        window->ShowShortcuts();
}

void ClsSettingsView::OpenLogin()
{
    ClsPointer<ClsUserLoginView> form = ClsUserLoginView::Instance();
    form->Show(false);
    form->SetCallbacks(Self(), &ClsSettingsView::OnLoggedIn, &ClsSettingsView::OnDismiss);
    if (!InternalRootView.IsEmpty())
        InternalRootView->ShowModal(ClsPointer<ClsView>(form));
}

bool ClsSettingsView::OnLoggedIn(ClsPointer<ClsView> sender)
{
    // Keeps the tab alive to the end of the function, should taking off the form release the last
    // other reference to it.
    ClsPointer<ClsSettingsView> keep = Self();
    TakeOff(sender);
    Build();
    return true;
}

bool ClsSettingsView::OnDismiss(ClsPointer<ClsView> sender)
{
    TakeOff(sender);
    SetNeedsRedraw(true);
    return true;
}

bool ClsSettingsView::OnRefreshAllConfirmed(ClsPointer<ClsView> sender)
{
    Log("ClsSettingsView::OnRefreshAllConfirmed()\n");
    TakeOff(sender);
    // Set before RequestSync, so that a notice arriving during that call can clear it; set
    // afterwards, the flag would leave the spinner up.
    refreshing_ = true;
    ShowSpinner();
    ClsDataManager* manager = ClsDataManager::Instance();
    manager->RequestSync(true, true);
    // Nothing was asked of the web service (a song plays, the computer is offline) or it failed
    // at once: no notice would ever take the spinner off.
    if (manager->GetQueue().IsEmpty())
    {
        refreshing_ = false;
        HideSpinner();
    }
    return true;
}

// ------------------------------------------------------------------------------------ sign-out

bool ClsSettingsView::OnLogoutConfirmed(ClsPointer<ClsView> sender)
{
    Log("ClsSettingsView::OnLogoutConfirmed()\n");
    TakeOff(sender);
    if (IsSigningOut() || ClsSession::GetCurrent()->id == 0)
        return true;
    // A left-over connection is closed while signOut_ is still kIdle, so that OnClose ignores its
    // end instead of taking it for a failure of the new attempt.
    if (connection_.IsOpen())
        connection_.Close(kCloseTimeoutMs);
    signOut_ = SignOut::kConnecting;
    ShowSpinner();
    if (!connection_.Open(true, true))
    {
        SignOutFailed("Failed to sign out of Cantilune server: Error -1");
        return true;
    }
    // A connection that fails at once may have been answered through OnConnect already.
    if (!connection_.Connect(ClsDeploymentSettings::Get().GetString("WebHost"), false) &&
        signOut_ == SignOut::kConnecting)
        SignOutFailed("Failed to sign out of Cantilune server: Error -1");
    return true;
}

void ClsSettingsView::OnConnect(int32_t id, int32_t result)
{
    ClsLogScope scope("ClsSettingsView::OnConnect(%d, %d)\n", id, result);
    if (signOut_ != SignOut::kConnecting)
        return;
    ClsPointer<ClsSettingsView> keep = Self();
    if (result != 0)
    {
        ClsString text;
        text.Format("Failed to sign out of Cantilune server: Error %d", static_cast<int>(result));
        SignOutFailed(text.CStr());
        return;
    }
    const ClsSession* session = ClsSession::GetCurrent();
    request_.Clear();
    request_.method = "DELETE";
    request_.host = ClsDeploymentSettings::Get().GetString("WebHost");
    request_.path.Format("/sessions/%lld", static_cast<long long>(session->id));
    request_.SetCookie("SESSIONID", session->value);
    // The state changes before the send because OnSentRequest and OnReceivedResponse act only in
    // kAwaiting. If the send fails and a callback has already dealt with it, the state has moved
    // on and no second error appears.
    signOut_ = SignOut::kAwaiting;
    if (!connection_.SendRequest(request_, nullptr, 0) && signOut_ == SignOut::kAwaiting)
        SignOutFailed("Failed to sign out of Cantilune server");
}

void ClsSettingsView::OnSentRequest(int32_t id, bool ok, ClsHttpMessage*, void*, size_t, bool*)
{
    if (ok || signOut_ != SignOut::kAwaiting)
        return;
    Log("ClsSettingsView::OnSentRequest(%d, failed)\n", id);
    ClsPointer<ClsSettingsView> keep = Self();
    SignOutFailed("Failed to sign out of Cantilune server");
}

void ClsSettingsView::OnClose(int32_t id, int32_t result)
{
    // A connection that ends before it was up is a failed connection; later ends come with
    // their own answer.
    if (signOut_ != SignOut::kConnecting)
        return;
    Log("ClsSettingsView::OnClose(%d, %d)\n", id, result);
    ClsPointer<ClsSettingsView> keep = Self();
    ClsString text;
    text.Format("Failed to sign out of Cantilune server: Error %d", static_cast<int>(result != 0 ? result : -1));
    SignOutFailed(text.CStr());
}

void ClsSettingsView::OnReceivedResponse(int32_t id, bool ok, ClsHttpResponse* response, void*, size_t, bool*)
{
    // Zero stands for no usable answer and leads to the error message below. The status is copied
    // here, so response is not read after EndSignOut has closed the connection.
    const int32_t status = ok && response != nullptr ? response->status : 0;
    ClsLogScope scope("ClsSettingsView::OnReceivedResponse(%d, %d, %d)\n", id, ok ? 1 : 0, status);
    if (signOut_ != SignOut::kAwaiting)
        return;
    ClsPointer<ClsSettingsView> keep = Self();
    EndSignOut();
    // A session the web service no longer knows (signed out elsewhere, expired) is as good as
    // signed out: keeping it here would leave the device unable ever to sign out.
    if ((status >= 200 && status <= 299) || status == 401 || status == 404)
        SignOutLocally();
    else
        ClsMessageView::Show("Error", "Failed to sign out of Cantilune server.");
}

void ClsSettingsView::EndSignOut()
{
    // Going idle comes first for two reasons: OnClose then ignores an end reported by Close, and
    // HideSpinner, which does nothing while IsSigningOut() is true, can remove the spinner.
    signOut_ = SignOut::kIdle;
    WipeRequest();
    if (connection_.IsOpen())
        connection_.Close(kCloseTimeoutMs);
    HideSpinner();
}

void ClsSettingsView::WipeRequest()
{
    // The request carries the session's cookie.
    for (ClsHttpHeader& header : request_.headers)
        WipeText(header.value);
    // Clear comes last because the loop needs the headers; it takes them by reference so that
    // WipeText works on the stored text and not on a copy.
    request_.Clear();
}

void ClsSettingsView::SignOutFailed(const char* text)
{
    EndSignOut();
    // Passed through "%s" so that a percent sign in the text is not read as a format.
    ClsMessageView::Show("Error", "%s", text);
}

void ClsSettingsView::SignOutLocally()
{
    ClsLogScope scope("ClsSettingsView::SignOutLocally()\n");
    // Delete and its error are read through current before SetCurrent puts an empty session in
    // place. A failed delete or removal is only logged, and the local sign-out goes on.
    ClsSession* current = ClsSession::GetCurrent();
    if (!current->Delete())
        Log("Error: the signed-out session could not be deleted: %s\n", current->error.CStr());
    ClsSession::SetCurrent(ClsSession());
    if (!ClsSettings::Instance()->Remove("session"))
        Log("Error: the setting \"session\" could not be removed\n");
    ClsDataManager::Instance()->RefreshUser();
    Build();
    SetNeedsRedraw(true);
}

// ------------------------------------------------------------------------------------ diagnostics

bool ClsSettingsView::OnSendDiagnosticsConfirmed(ClsPointer<ClsView> sender)
{
    Log("ClsSettingsView::OnSendDiagnosticsConfirmed()\n");
    TakeOff(sender);
    ClsApplication* application = ClsApplication::GetInstance();
    // One mail at a time: a second Yes is dropped while the worker runs. Without an application
    // there is no loop to bring the answer back.
    if (IsSendingDiagnostics() || application == nullptr)
        return true;
    // What the worker needs is gathered here on the application thread and copied into the lambda
    // as job, so the lambda reads nothing of the tab while it runs.
    ClsApplicationDiagnostics job;
    job.logPath = LogFilePath();
    job.databasePath = ClsDatabase::Instance()->GetPath();
    job.version = ApplicationVersion;
    const ClsDeploymentSettings& deployment = ClsDeploymentSettings::Get();
    job.mailHost = deployment.GetString("MailHost");
    job.mailAccount = deployment.GetString("MailAccount");
    job.mailPassword = deployment.GetString("MailPassword");

    // The mails take seconds or, against a server that does not answer, minutes: the program
    // plays, projects and logs on meanwhile. The answer comes back to the tab unless the tab has
    // gone first (it waits for the worker then).
    diagnostics_.Start(&application->GetLoop(), this, kDiagnosticsDone,
                       [job] { return static_cast<int32_t>(job.Send()); });
    ShowSpinner();
    return true;
}

bool ClsSettingsView::OnMessage(int32_t type, int32_t data)
{
    if (type != kDiagnosticsDone || !diagnostics_.IsRunning())
        return true;
    Log("ClsSettingsView::OnMessage(diagnostics %d)\n", data);
    // The worker is finished before HideSpinner, which would keep the spinner while
    // IsSendingDiagnostics() is true. The data is what Send returned, cast to int32_t, and
    // anything but kSent counts as a failure.
    diagnostics_.Finish();
    HideSpinner();
    if (data == ClsApplicationDiagnostics::kSent)
        ClsMessageView::Show("Success", "Successfully sent application diagnostics to Cantilune");
    else
        ClsMessageView::Show("Error", "Failed to send application diagnostics");
    return true;
}

void ClsSettingsView::WaitForDiagnostics()
{
    if (!diagnostics_.IsRunning())
        return;
    Log("ClsSettingsView waits for the diagnostics mail\n");
    // Reached only from the destructor, when the tab can no longer take an answer; OnMessage uses
    // Finish instead.
    diagnostics_.Abandon();
}
