#pragma once

#include "core/Pointer.h"
#include "online/DataManager.h"
#include "shell/LogoView.h"
#include "ui/controls/ButtonView.h"
#include "ui/draw/FontHandle.h"
#include "ui/views/View.h"

#include <cstdint>

// The welcome page of the playing screen: the logo on the dark background and, while nobody is
// signed in, "Sign Up" and "Log In", which open the login form. It lays itself out again after
// every change of the data (a synchronisation, a sign-in elsewhere) and when the form closes.
class ClsEmptyView : public ClsView, public ClsDataManagerTarget
{
public:
    static constexpr int32_t kLogoSize = 150;
    static constexpr int32_t kButtonWidth = 200;
    static constexpr int32_t kButtonHeight = 40;

    ClsEmptyView();
    ~ClsEmptyView() override;

    // Adds the logo and, while nobody is signed in, the two buttons (or takes them away). Nothing
    // when the text font does not load.
    bool Build();
    bool Draw(ClsViewDraw& node) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    bool OnSignUp(ClsPointer<ClsView> sender);
    bool OnLogIn(ClsPointer<ClsView> sender);
    // The login form is done: its own overlay goes (a box shown above it stays), and the page
    // shows what now holds.
    bool OnLoginClosed(ClsPointer<ClsView> sender);
    void OnDataChanged() override;

    // Whether somebody is signed in: the current session names a user.
    static bool IsSignedIn();

    ClsFontHandle font;
    ClsPointer<ClsLogoView> logo;
    ClsPointer<ClsButtonView> signUpButton;
    ClsPointer<ClsButtonView> logInButton;

private:
    bool IsChild(const ClsView* view) const;
    // The login form, for signing up (the registration page opens first) or logging in.
    void OpenLogin(bool signUp);
};
