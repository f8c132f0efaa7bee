#pragma once

#include "core/List.h"
#include "core/String.h"

#include <cstdint>
#include <functional>

// How the online managers speak to the operator: the message box and the question box of the
// operator window. The windows plug their boxes in with Set; until then a message goes to the
// log and the standard error, and a question is logged and answered with its last button (the
// one that changes least: "No", or the only one).
//
// What the managers show comes from work the operator is not waiting on at that moment (a
// synchronisation, a download, a reply that came long after the press that asked for it): the
// operator window holds it while a song plays. A message that answers what the operator has just
// done goes through ShowReply and shows at once.
//
// Texts are shown literally, never used as a format: they may hold what the web service sent.
class ClsOnlinePrompts
{
public:
    virtual ~ClsOnlinePrompts() = default;

    // A message box: title, text and, when not empty, the address a click on it opens.
    virtual void ShowMessage(const ClsString& title, const ClsString& text, const ClsString& link);
    // A question box with buttons; answer gets the index of the button chosen, on the
    // application thread, once.
    virtual void AskQuestion(const ClsString& title, const ClsString& text, const ClsList<ClsString>& buttons,
                             const std::function<void(int32_t)>& answer);
    // A message in answer to what the operator has just done (a close refused while a song
    // plays): shown at once, whatever plays. By default a message like any other.
    virtual void ShowReply(const ClsString& title, const ClsString& text);

    // The web service could not be reached (no connection, no answer in time): an "Error"
    // message, but the same failure once only, until ResetConnectionFailures. A network that is
    // down fails every synchronisation the same way, and each stop of a song starts one.
    void ShowConnectionFailure(const ClsString& text);
    // The service answered a request, or the operator asked for it again: a failure to reach it
    // is shown again.
    void ResetConnectionFailures();

    // The prompts in use (application thread only).
    static ClsOnlinePrompts& Get();
    // Null puts the default back. The caller keeps ownership and unplugs before it goes.
    static void Set(ClsOnlinePrompts* prompts);

private:
    // The connection failures shown since the service last answered (application thread).
    ClsList<ClsString> shownFailures_;
};
