#pragma once

#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Json.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "online/Session.h"
#include "screens/UserLoginView.h"
#include "support/ModelFixtures.h"
#include "support/OnlineFixtures.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "ui/controls/MessageView.h"
#include "ui/views/FocusView.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

// The stand-in's account with its own e-mail address and password and, when given, a limit of
// devices signed in at once besides the one logging in.
inline std::string LoginAccountData(const std::string& email, const std::string& password, int maxDevices = -1)
{
    ClsJson data = ParseJson(StandInAccountData());
    ClsJson& account = data.GetOrAddMember(ClsString("accounts")).GetOrAddElement(0);
    account.SetMember(ClsString("email"), ClsJson(email.c_str()));
    account.SetMember(ClsString("password"), ClsJson(password.c_str()));
    if (maxDevices >= 0)
        account.SetMember(ClsString("maxDevices"), ClsJson(maxDevices));
    return WriteJson(data);
}

// A keyboard target that stands for the screen behind a form: it takes and records everything
// that reaches it ("key 1", "text x", "command 5").
class KeyboardRecorder : public ClsKeyboardTarget
{
public:
    bool OnText(ClsString* text) override
    {
        heard.push_back(std::string("text ") + text->CStr());
        return true;
    }
    bool OnKey(int32_t code, bool, bool) override
    {
        heard.push_back("key " + std::to_string(code));
        return true;
    }
    bool OnCommand(int32_t type, ClsString*) override
    {
        heard.push_back("command " + std::to_string(type));
        return true;
    }
    std::vector<std::string> heard;
};

// An opener of the login form that records what it is told and, as the program's openers do,
// takes the form itself off the root view.
class LoginOpener : public ClsView
{
public:
    bool OnLoggedIn(ClsPointer<ClsView> sender)
    {
        loggedIn.push_back(sender.Raw());
        TakeOff(sender);
        return true;
    }
    bool OnCancelled(ClsPointer<ClsView> sender)
    {
        cancelled.push_back(sender.Raw());
        TakeOff(sender);
        return true;
    }
    static void TakeOff(const ClsPointer<ClsView>& form)
    {
        if (!form->GetParent().IsEmpty())
            form->GetParent()->DismissModal(form.Raw());
    }
    std::vector<ClsView*> loggedIn;
    std::vector<ClsView*> cancelled;
};

// The login form and the sessions screen over a root view of the application loop, talking
// to the web-service stand-in; pages go to the real xdg-open with a recording browser.
class LoginTest : public OnlineTest
{
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        browserLog = browserFolder / "opened.txt";
        const std::string script = browserFolder / "browser.sh";
        WriteWholeFile(script, "#!/bin/sh\necho \"$1\" >> '" + browserLog + "'\n");
        chmod(script.c_str(), 0755);
        browser = std::make_unique<ScopedEnvironment>("BROWSER", script);
        OnLoop(
            [this]
            {
                root = ClsPointer<ClsView>(new ClsView);
                root->SetSelf(root);
                root->SetSize(1280, 800, 0, 1.2);
                InternalRootView = root;
                opener = ClsPointer<LoginOpener>(new LoginOpener);
                opener->SetSelf(opener);
            });
    }
    void TearDown() override
    {
        OnLoop(
            [this]
            {
                ClsUserLoginView::Free();
                ClsMessageView::Free();
                ClsMessageView::SetUrl("");
                ClsFocusView::ClearFocus();
                InternalRootView = ClsPointer<ClsView>();
                root = ClsPointer<ClsView>();
                opener = ClsPointer<LoginOpener>();
            });
        OnlineTest::TearDown();
    }

    // Starts the stand-in and runs the program's start-up batch against it, as the program
    // does before anybody can log in: the device registers, the store's reference data (the
    // countries and currencies a user names) is stored. The requests so far are forgotten.
    bool StartAndRegister(const std::string& data = StandInAccountData())
    {
        if (!StartService(data))
            return false;
        // A dozen requests: generous, for a loaded machine under the sanitizers.
        if (!RunBatch([] { ClsDataManager::Instance()->RegisterClient(); }, 60000))
            return false;
        service.ClearRequests();
        return true;
    }

    // Opens the form as every opener does: Instance, Show, SetCallbacks, ShowModal.
    ClsPointer<ClsUserLoginView> Open(bool openRegistration = false)
    {
        ClsPointer<ClsUserLoginView> form = ClsUserLoginView::Instance();
        form->Show(openRegistration);
        form->SetCallbacks(opener, &LoginOpener::OnLoggedIn, &LoginOpener::OnCancelled);
        root->ShowModal(form);
        return form;
    }
    // Opens the form, types both fields and presses Login (on the loop).
    void Login(const std::string& email, const std::string& password)
    {
        OnLoop(
            [&]
            {
                ClsPointer<ClsUserLoginView> form = Open();
                form->emailField->SetText(email.c_str());
                form->passwordField->SetText(password.c_str());
                form->OnButton(form->loginButton);
            });
    }
    // Waits until the form's attempt has ended.
    bool WaitForAttempt()
    {
        return WaitUntil(
            [&]
            {
                bool busy = true;
                OnLoop([&] { busy = ClsUserLoginView::Instance()->IsBusy(); });
                return !busy;
            });
    }
    // "Title|text|link" of the message box while it is up, else "".
    std::string Message()
    {
        std::string shown;
        OnLoop(
            [&]
            {
                ClsMessageView* box = ClsMessageView::Instance();
                if (box->GetParent().IsEmpty())
                    return;
                shown = std::string(box->title.text.CStr()) + "|" +
                        std::string(box->message.text.CStr(), box->message.text.Length()) + "|" + box->link.CStr();
            });
        return shown;
    }
    void DismissMessage()
    {
        OnLoop([] { ClsMessageView::Free(); });
    }
    int64_t CurrentSession()
    {
        int64_t id = -1;
        OnLoop([&] { id = ClsSession::GetCurrent()->id; });
        return id;
    }
    // What the opener was told so far, read on the loop that tells it.
    size_t LoggedIn()
    {
        size_t count = 0;
        OnLoop([&] { count = opener->loggedIn.size(); });
        return count;
    }
    size_t Cancelled()
    {
        size_t count = 0;
        OnLoop([&] { count = opener->cancelled.size(); });
        return count;
    }
    bool LoginEnabled()
    {
        bool enabled = false;
        OnLoop([&] { enabled = ClsUserLoginView::Instance()->loginButton->callback.IsSet(); });
        return enabled;
    }
    // The login requests the stand-in received, as "METHOD target".
    std::vector<std::string> LoginLines()
    {
        std::vector<std::string> lines;
        for (const StandInRequest& request : service.Requests())
        {
            if (request.target.rfind("/sessions/", 0) == 0 || request.target.rfind("/clients/?all", 0) == 0)
                lines.push_back(request.Line());
        }
        return lines;
    }
    std::vector<std::string> Opened() const
    {
        return SplitLines(PathExists(browserLog) ? ReadWholeFile(browserLog) : "");
    }

    ClsPointer<ClsView> root;
    ClsPointer<LoginOpener> opener;
    TempFolder browserFolder;
    std::string browserLog;
    std::unique_ptr<ScopedEnvironment> browser;
};
