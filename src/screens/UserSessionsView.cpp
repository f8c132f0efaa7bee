/*
 * Lists the sessions an account has open and signs out the one the operator picks, to make room
 * for a new login. Show takes the e-mail address and password, requests the session list and the
 * client list, and keeps a spinner up until both are answered; Finish then joins them into table
 * rows. Picking a row arms Continue, which sends a DELETE for that session; a good reply wipes the
 * credentials and calls continueCallback. Send and OnReceivedResponse share pending_, which maps a
 * request's id to its kind, and the adding fields, which cover a reply arriving while its request
 * is still being queued.
 */
#include "screens/UserSessionsView.h"

#include "core/DeploymentSettings.h"
#include "core/Log.h"
#include "net/HttpMessage.h"
#include "platform/TickCount.h"
#include "shell/ProgramConstants.h"
#include "ui/controls/MessageView.h"
#include "ui/draw/FontDraw.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/views/ThemeColours.h"

#include <cstring>

namespace
{
constexpr int32_t kFontSize = 16;
constexpr int32_t kMargin = 20;
constexpr int32_t kTextWidth = 310;
constexpr int32_t kRowFadeMs = 200;
// Subtracted from a session's timeout to show its sign-in date, which holds only while sessions
// last 31 days.
constexpr int32_t kSignInDaysBeforeTimeout = 31;
constexpr double kEase = 1.2;

// Why the screen is there: the account has reached its most devices.
constexpr const char MaximumLoginsText[] =
    "You have reached the maximum number of logins on this Cantilune account.\n\nPlease choose one of the "
    "follwing sessions to sign out, so that you can log in here:";

const ClsAnimatedColour& ScreenColour()
{
    static const ClsAnimatedColour colour(210.0f, 0.1f, 0.3f);
    return colour;
}

void Place(ClsView& view, int32_t left, int32_t top, int32_t width, int32_t height)
{
    view.SetPosition(left, top, 0, 2, kEase);
    view.SetSize(width, height, 0, kEase);
}

// The text goes through "%s", so a percent sign in it is not taken for a format.
void ShowError(const char* text)
{
    ClsMessageView::SetUrl("");
    ClsMessageView::Show("Error", "%s", text);
}
} // namespace

// Overwrites the characters before letting the string go, so that a password does not linger in
// released memory. An empty string skips the overwriting.
void WipeText(ClsString& text)
{
    text.Own();
    const uint32_t length = text.Length();
    if (length > 0)
    {
        char* bytes = text.GetBuffer(length);
        // Writes through a volatile pointer may not be optimised away, as plain writes to a buffer
        // about to be dropped could be.
        volatile char* wipe = bytes;
        for (uint32_t i = 0; i < length; ++i)
            wipe[i] = 0;
    }
    text = ClsString();
}

bool ClsUserSessionsTableView::OnRowSelected(int32_t section, int32_t row)
{
    if (owner == nullptr)
        return false;
    return owner->OnRowSelected(section, row);
}

ClsUserSessionsView::ClsUserSessionsView()
    : table(new ClsUserSessionsTableView), continueButton(new ClsButtonView), cancelButton(new ClsButtonView),
      spinner(new ClsSpinnerView)
{
    table->SetSelf(table);
    table->owner = this;
    continueButton->SetSelf(continueButton);
    cancelButton->SetSelf(cancelButton);
    spinner->SetSelf(spinner);
}

ClsUserSessionsView::~ClsUserSessionsView()
{
    Forget();
    // The table is reference-counted and can outlive this view, while its owner is a plain
    // pointer; once null, a late row selection just returns false.
    table->owner = nullptr;
    textFont.Close();
}

ClsPointer<ClsUserSessionsView> ClsUserSessionsView::Self() const
{
    return ClsPointer<ClsUserSessionsView>(GetSelf(), const_cast<ClsUserSessionsView*>(this));
}

// Besides cancelling, empties pending_, so a reply that still arrives finds no kind and is not
// passed to Answer. The credentials go too, so Show has to supply them again before anything more
// is sent.
void ClsUserSessionsView::Forget()
{
    exchange_.CancelAll(this);
    pending_.Clear();
    WipeText(email_);
    WipeText(password_);
}

void ClsUserSessionsView::Release()
{
    Forget();
    continueCallback.Clear();
    cancelCallback.Clear();
    HideSpinner();
}

void ClsUserSessionsView::ShowSpinner()
{
    spinner->startTime = GetTickCountMs();
    Place(*spinner, 0, 0, kWidth, kHeight);
    // The parent test lets the spinner be shown twice without being added twice; a second call
    // only restarts its time.
    if (spinner->GetParent().Raw() != this)
        AddSubview(spinner);
}

void ClsUserSessionsView::HideSpinner()
{
    if (spinner->GetParent().Raw() == this)
        RemoveSubview(spinner);
}

bool ClsUserSessionsView::Show(const ClsString& email, const ClsString& password)
{
    Log("ClsUserSessionsView::Show()\n");
    // Requests of an earlier showing answer nobody now.
    Forget();
    email_ = email;
    password_ = password;
    BeginUpdate();
    SetSize(kWidth, kHeight, 0, kEase);
    // Fonts, texts and subviews are set up on the first showing only; positions, callbacks and
    // lists are renewed on each one.
    if (!laidOut_)
    {
        textFont.Open(InFontFolder(FontRegular), kFontSize);
        table->Init();
        table->RemoveTitleBar();
        table->SetTitle("");
        AddSubview(table);
        continueButton->LoadFonts();
        continueButton->SetText("Continue");
        continueButton->SetBackgroundColour(ColourAccent);
        continueButton->SetNextFocus(cancelButton);
        AddSubview(continueButton);
        cancelButton->LoadFonts();
        cancelButton->SetTextColour(ClsAnimatedColour(210.0f, 0.5f, 0.8f));
        cancelButton->SetBackgroundColour(ClsAnimatedColour(210.0f, 0.0f, 0.0f));
        cancelButton->SetText("Cancel");
        AddSubview(cancelButton);
        laidOut_ = true;
    }
    Place(*table, kMargin, 150, kTextWidth, 280);
    // The buttons span 65 to 285 with a gap of 20, so their middle is 175, the same as the table's
    // (20 + 310 / 2).
    Place(*continueButton, 65, 450, 100, 30);
    Place(*cancelButton, 185, 450, 100, 30);
    // A choice made on an earlier showing names a session of another moment: it goes, and
    // Continue waits for a new one.
    chosenSession_ = 0;
    continueButton->ClearCallback();
    cancelButton->SetCallback(&ClsUserSessionsView::OnButton, Self());
    sessions.Clear();
    devices.Clear();
    BuildTable();
    ShowSpinner();
    // Holds back Finish inside Send. If the first request failed on the spot, pending_ would be
    // empty before the second was sent, and the spinner would go too early. The check after the
    // batch covers the case where both are already answered.
    batching_ = true;
    Send("sessions", "GET", "/sessions/");
    Send("clients", "GET", "/clients/?all=true");
    batching_ = false;
    if (pending_.IsEmpty())
        Finish();
    SetNeedsRedraw(true);
    EndUpdate();
    return true;
}

// Queues one request with the account's credentials in its headers. True means a reply is still
// awaited; false means it is already settled, which includes a good answer that came during
// AddRequest.
bool ClsUserSessionsView::Send(const char* kind, const char* method, const ClsString& path)
{
    ClsHttpMessage request;
    request.method = method;
    request.host = ClsDeploymentSettings::Get().GetString("WebHost");
    request.path = path;
    request.SetHeader("email", "", email_);
    ClsString encoded = UrlEncode(password_);
    request.SetHeader("password", "", encoded);
    WipeText(encoded);
    adding_ = true;
    addingKind_ = kind;
    addingAnswered_ = false;
    addingId_ = 0;
    const bool queued = exchange_.AddRequest(this, request, addingId_);
    adding_ = false;
    // Wipes the local request's header values, the encoded password among them, now that
    // AddRequest has returned.
    for (ClsHttpHeader& header : request.headers)
        WipeText(header.value);
    if (queued && !addingAnswered_)
    {
        pending_.Set(static_cast<int64_t>(addingId_), ClsString(kind));
        return true;
    }
    // Never left waiting for an answer that will not come.
    if (!addingAnswered_)
        Answer(kind, false, nullptr, 0);
    if (!batching_ && pending_.IsEmpty())
        Finish();
    return false;
}

void ClsUserSessionsView::OnReceivedResponse(uint64_t id, bool ok, ClsHttpResponse* response, void* body,
                                             size_t size, bool*)
{
    const int32_t status = response != nullptr ? response->status : 0;
    Log("ClsUserSessionsView::OnReceivedResponse(%llu, %d, %d)\n", static_cast<unsigned long long>(id), ok ? 1 : 0,
        status);
    // Answer may call the opener's callback, which can drop its reference to this view; this one
    // keeps the view alive for the lines after it.
    ClsPointer<ClsUserSessionsView> keep = Self();
    const bool good = ok && response != nullptr && status >= 200 && status <= 299;
    ClsString kind;
    // A reply given inside AddRequest comes before Send has entered the id in pending_, so it is
    // recognised by addingId_, which AddRequest fills in, and Send is told not to enter it.
    if (adding_ && id == addingId_)
    {
        addingAnswered_ = true;
        kind = addingKind_;
    }
    else if (ClsString* found = pending_.Lookup(static_cast<int64_t>(id)))
    {
        kind = *found;
        pending_.RemoveKey(static_cast<int64_t>(id));
    }
    if (!kind.IsEmpty())
        Answer(kind, good, body, size);
    // A request answered while it was being queued is finished by its sender.
    if (!adding_ && pending_.IsEmpty())
        Finish();
}

void ClsUserSessionsView::Finish()
{
    BuildTable();
    HideSpinner();
    SetNeedsRedraw(true);
}

// Acts on one finished request according to its kind. A list that arrives but does not parse is
// only logged, while a failed request shows the operator an error. After a failed delete the
// credentials stay, so another row can be tried.
void ClsUserSessionsView::Answer(const ClsString& kind, bool good, const void* body, size_t size)
{
    if (kind == "sessions")
    {
        if (good)
        {
            sessions.Clear();
            if (!sessions.FromJson(ClsString(body, size)))
                Log("The sessions did not read: %s\n", sessions.error.CStr());
        }
        else
        {
            ShowError("Cannot load sessions");
        }
    }
    else if (kind == "clients")
    {
        if (good)
        {
            devices.Clear();
            if (!devices.FromJson(ClsString(body, size)))
                Log("The devices did not read: %s\n", devices.error.CStr());
        }
        else
        {
            ShowError("Cannot load clients");
        }
    }
    else if (kind == "delete")
    {
        if (good)
        {
            // The screen is done: its copies of the account's password go.
            WipeText(email_);
            WipeText(password_);
            continueCallback.Call(*this);
        }
        else
        {
            ShowError("Cannot delete session");
        }
    }
}

// Joins sessions to devices by client id. Sessions without a client, or whose client is not in the
// list, get no row, so if the client list failed to load the table stays empty.
bool ClsUserSessionsView::BuildTable()
{
    table->Clear();
    table->AddSection();
    rowSessions_.clear();
    for (auto* node = sessions.First(); node != nullptr; node = sessions.Next(node))
    {
        const ClsSession& session = *node->value;
        if (session.idClient == 0)
            continue;
        ClsPointer<ClsClient>* device = devices.Lookup(session.idClient);
        if (device == nullptr || device->IsEmpty())
            continue;
        // A timeout on 1 February gives a sign-in date of 1 January; the time of day is taken from
        // the timeout unchanged.
        ClsDate signedIn = session.timeout.GetDate();
        signedIn.AddDays(-kSignInDaysBeforeTimeout);
        const ClsString date = signedIn.Format("%x");
        const ClsString time = session.timeout.GetTime().Format("%X");
        ClsString detail;
        detail.Format("signed in on %s at %s", date.CStr(), time.CStr());
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
        row->SetSelf(row);
        row->textLabel.SetText((*device)->name);
        row->SetDetailText(detail);
        row->SetSelectable(true);
        row->SetWidth(table->RowWidth());
        table->AddRow(true, row);
        // Pushed only together with a row, so the indexes match: if the second of sessions 5, 6
        // and 7 is skipped, rows 0 and 1 stand for 5 and 7.
        rowSessions_.push_back(session.id);
    }
    table->EndUpdate();
    return true;
}

bool ClsUserSessionsView::OnRowSelected(int32_t section, int32_t row)
{
    std::vector<ClsPointer<ClsTableRowView>>* rows = nullptr;
    if (row < 0 || !table->GetSectionRows(section, rows) || rows == nullptr)
        return false;
    for (size_t i = 0; i < rows->size(); ++i)
    {
        // Repaints the whole section, so the row picked before loses its lighter shade.
        ClsAnimatedColour colour(210.0f, 0.1f, static_cast<int32_t>(i) == row ? 0.4f : 0.2f);
        (*rows)[i]->SetBackgroundColour(colour);
    }
    // A row with no recorded session reads as 0, which OnButton treats as nothing chosen.
    if (static_cast<size_t>(row) >= rowSessions_.size())
        rowSessions_.resize(static_cast<size_t>(row) + 1, 0);
    chosenSession_ = rowSessions_[static_cast<size_t>(row)];
    continueButton->SetCallback(&ClsUserSessionsView::OnButton, Self());
    SetNeedsRedraw(true);
    return true;
}

bool ClsUserSessionsView::OnButton(ClsPointer<ClsView> sender)
{
    ClsPointer<ClsUserSessionsView> keep = Self();
    if (sender.Raw() == continueButton.Raw())
    {
        if (chosenSession_ == 0)
            return true;
        Log("ClsUserSessionsView::OnButton(Continue, %lld)\n", static_cast<long long>(chosenSession_));
        ClsString path;
        path.Format("/sessions/%lld", static_cast<long long>(chosenSession_));
        // Disarms Continue so that a second press does not send the DELETE again; picking a row
        // arms it once more, also after a failed delete.
        continueButton->ClearCallback();
        ShowSpinner();
        Send("delete", "DELETE", path);
        SetNeedsRedraw(true);
        return true;
    }
    if (sender.Raw() == cancelButton.Raw())
    {
        Log("ClsUserSessionsView::OnButton(Cancel)\n");
        // A reply that comes later must not sign a session out behind the operator's back, nor
        // log in again.
        Forget();
        HideSpinner();
        cancelCallback.Call(*this);
        return true;
    }
    return false;
}

// Keyboard ownership follows the modal state: taken on show, given back when the screen goes.
bool ClsUserSessionsView::OnModal(bool shown)
{
    keyboard.Show(shown);
    return ClsView::OnModal(shown);
}

bool ClsUserSessionsView::Draw(ClsViewDraw& node)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(), ScreenColour(),
                                 ClsAnimatedValue(255)));
    node.AddDraw(new ClsFontWrappedDraw(textFont, MaximumLoginsText, kMargin, kMargin, ColourAccent,
                                        ClsAnimatedValue(255), 0, kTextWidth, -1));
    return true;
}
