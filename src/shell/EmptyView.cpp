/*
 * Keeps the page's children in step with the session. Build adds or removes the two buttons by
 * whether a user is signed in, and OnResize places whatever that state shows. A click on either
 * button goes through OpenLogin, which shows the form over the root view. Both outcomes of the
 * form come back to OnLoginClosed, and from there OnDataChanged runs Build, OnResize and a redraw,
 * the same path a change of the data takes.
 */
#include "shell/EmptyView.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "online/Session.h"
#include "screens/UserLoginView.h"
#include "shell/ProgramConstants.h"
#include "ui/draw/FontFace.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"

namespace
{
constexpr double kParam = 1.2;
constexpr int32_t kTextSize = 16;
// Above the logo's top: the signed-out look lifts it by 100 to make room for the buttons.
constexpr int32_t kSignedOutHeight = 350;
// Both offsets count from the logo's top. The logo is 150 high, so "Sign Up" starts 100 below it;
// at 40 high it ends at 290, 20 above "Log In", which ends at 350, the full signed-out height.
constexpr int32_t kSignUpOffset = 250;
constexpr int32_t kLogInOffset = 310;

template <class T> ClsPointer<T> Own(T* view)
{
    ClsPointer<T> pointer(view);
    // The view is told its own pointer, which GetSelf() later hands out when callbacks are made.
    pointer->SetSelf(pointer);
    return pointer;
}
} // namespace

ClsEmptyView::ClsEmptyView()
    : logo(Own(new ClsLogoView)), signUpButton(Own(new ClsButtonView)), logInButton(Own(new ClsButtonView))
{
}

ClsEmptyView::~ClsEmptyView()
{
    // The buttons hold this view through their callbacks.
    signUpButton->ClearCallback();
    logInButton->ClearCallback();
    font.Close();
}

bool ClsEmptyView::IsSignedIn()
{
    return ClsSession::GetCurrent()->idUser != 0;
}

// Compares addresses, so that Build can run again and again without adding a view twice or
// removing one that is not there.
bool ClsEmptyView::IsChild(const ClsView* view) const
{
    for (const ClsPointer<ClsView>& child : children)
    {
        if (child.Raw() == view)
            return true;
    }
    return false;
}

bool ClsEmptyView::Build()
{
    if (!font.IsOpen())
        font.Open(ClsString(FontFolder, FontRegular), kTextSize);
    // Leaves before any child is touched, so after a failure the page keeps the children it had.
    if (font.GetFace() == nullptr || !font.GetFace()->IsLoaded())
    {
        Log("Error: ClsEmptyView::Build the font %s did not load\n", FontRegular);
        return false;
    }
    logo->background = true;
    if (!IsChild(logo.Raw()))
        AddSubview(ClsPointer<ClsView>(logo));
    // Only the child entries go: the members still own the buttons, and a later Build after a
    // sign-out sets them up and adds them again.
    if (IsSignedIn())
    {
        if (IsChild(signUpButton.Raw()))
            RemoveSubview(ClsPointer<ClsView>(signUpButton));
        if (IsChild(logInButton.Raw()))
            RemoveSubview(ClsPointer<ClsView>(logInButton));
        CompactSubviews();
        return true;
    }
    ClsPointer<ClsEmptyView> self(GetSelf(), this);
    if (!IsChild(signUpButton.Raw()))
    {
        signUpButton->LoadFonts();
        signUpButton->SetBackgroundColour(ColourAccent);
        signUpButton->SetText("Sign Up");
        signUpButton->SetCallback(&ClsEmptyView::OnSignUp, self);
        AddSubview(ClsPointer<ClsView>(signUpButton));
    }
    if (!IsChild(logInButton.Raw()))
    {
        logInButton->LoadFonts();
        logInButton->SetTextColour(ClsAnimatedColour(ColourAccent.hue, 0.5f, 0.8f));
        logInButton->SetBackgroundColour(ClsAnimatedColour(ColourAccent.hue, 0.0f, 1.0f));
        logInButton->SetText("Log In");
        logInButton->SetCallback(&ClsEmptyView::OnLogIn, self);
        AddSubview(ClsPointer<ClsView>(logInButton));
    }
    return true;
}

bool ClsEmptyView::Draw(ClsViewDraw& node)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(),
                                 ClsAnimatedColour(210.0f, 0.1f, 0.1f), ClsAnimatedValue(255)));
    return true;
}

bool ClsEmptyView::OnResize(int32_t newWidth, int32_t newHeight)
{
    const bool signedIn = IsSignedIn();
    // In a window 750 high the logo's top is at 300 when signed in and at 200 when signed out. The
    // buttons then start at 450 and 510, and the block ends at 550, with 200 free above and below.
    const int32_t top = signedIn ? (newHeight - kLogoSize) / 2 : (newHeight - kSignedOutHeight) / 2;
    logo->SetSize(kLogoSize, kLogoSize, 0, kParam);
    logo->SetPosition((newWidth - kLogoSize) / 2, top, 0, 2, kParam);
    // Signed in, the buttons are not children and keep their old places; OnDataChanged lays them
    // out once Build has added them again.
    if (!signedIn)
    {
        const int32_t left = (newWidth - kButtonWidth) / 2;
        signUpButton->SetPosition(left, top + kSignUpOffset, 0, 2, kParam);
        signUpButton->SetSize(kButtonWidth, kButtonHeight, 0, kParam);
        logInButton->SetPosition(left, top + kLogInOffset, 0, 2, kParam);
        logInButton->SetSize(kButtonWidth, kButtonHeight, 0, kParam);
    }
    return true;
}

bool ClsEmptyView::OnSignUp(ClsPointer<ClsView> sender)
{
    (void)sender;
    OpenLogin(true);
    return true;
}

bool ClsEmptyView::OnLogIn(ClsPointer<ClsView> sender)
{
    (void)sender;
    OpenLogin(false);
    return true;
}

bool ClsEmptyView::OnLoginClosed(ClsPointer<ClsView> sender)
{
    // Only the form's own overlay: a box shown above it (a failure, a question) stays up.
    if (!sender.IsEmpty())
    {
        ClsPointer<ClsView> parentView = sender->GetParent();
        if (!parentView.IsEmpty())
            parentView->DismissModal(sender.Raw());
    }
    // Runs for an empty sender too, as the session may have changed either way.
    OnDataChanged();
    return true;
}

void ClsEmptyView::OnDataChanged()
{
    // Build comes first so that the layout meets the children of the new state. Its result is not
    // needed: the constructor made the logo and buttons, so OnResize can place them even when the
    // font failed.
    Build();
    OnResize(GetWidth(), GetHeight());
    SetNeedsRedraw(true);
}

void ClsEmptyView::OpenLogin(bool signUp)
{
    ClsPointer<ClsUserLoginView> form = ClsUserLoginView::Instance();
    form->Show(signUp);
    // Signed in or given up: either way the form goes and the page shows what now holds.
    form->SetCallbacks(ClsPointer<ClsEmptyView>(GetSelf(), this), &ClsEmptyView::OnLoginClosed,
                       &ClsEmptyView::OnLoginClosed);
    // Without a root view the form is prepared but not put on the screen.
    if (!InternalRootView.IsEmpty())
        InternalRootView->ShowModal(ClsPointer<ClsView>(form));
}
