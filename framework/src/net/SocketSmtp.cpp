/*
 * Drives an SMTP session as a state machine over the line-based reads of its socket base class.
 * Connect, SendEmail and Quit each set state_, clear their told_ flag and trigger the first
 * action; from there OnReceivedData parses each reply line and OnFinalReply picks the next command
 * from state_. On a blocking socket that whole chain runs nested inside the starting call, which
 * then reads the outcome from a member. Failures from the different paths meet in Fail, which maps
 * state_ to the operation to report. SendEmail needs a finished login.
 */
#include "net/SocketSmtp.h"

#include "core/DeploymentSettings.h"
#include "core/Digest.h"
#include "core/Log.h"

#include <cstdlib>
#include <cstring>

namespace
{
const char* YesNo(bool value)
{
    return value ? "true" : "false";
}

bool HasLineBreak(const ClsString& text)
{
    return std::strpbrk(text.CStr(), "\r\n") != nullptr;
}

// An address as the envelope commands want it: in angle brackets.
ClsString Bracketed(const ClsString& address)
{
    if (address.CStr()[0] == '<')
        return address;
    return ClsString(ClsString("<", address), ">");
}

ClsString Base64(const ClsString& text)
{
    // The encoder's buffer belongs to the caller and is released with free once copied; a null
    // result yields an empty string.
    char* encoded = Base64EncodeBytes(text.CStr(), text.Length());
    ClsString result(encoded != nullptr ? encoded : "");
    std::free(encoded);
    return result;
}

// Indexes into told_, one for each operation that reports to the target.
enum Slot
{
    kLoggedInSlot = 0,
    kMailSentSlot = 1,
    kQuitSlot = 2,
};

// Shared by all clients but read only in the constructor, so a change leaves existing clients with
// the limit they started with.
uint64_t smtpTimeoutMs = ClsSocketSmtp::kTimeoutMs;
} // namespace

void ClsSocketSmtp::SetTimeout(uint64_t timeoutMs)
{
    // Zero restores the default instead of meaning no wait or an endless one.
    smtpTimeoutMs = timeoutMs > 0 ? timeoutMs : kTimeoutMs;
}

uint64_t ClsSocketSmtp::GetTimeout()
{
    return smtpTimeoutMs;
}

ClsSocketSmtp::ClsSocketSmtp() : timeoutMs_(smtpTimeoutMs)
{
    Log("ClsSocketSmtp(%d)::ClsSocketSmtp()\n", GetHandle());
    SetStepTimeout(timeoutMs_);
}

ClsSocketSmtp::~ClsSocketSmtp()
{
    Log("ClsSocketSmtp(%d)::~ClsSocketSmtp()\n", GetHandle());
}

ClsString ClsSocketSmtp::EhloName() const
{
    if (!ehloName_.IsEmpty())
        return ehloName_;
    const char* at = std::strrchr(user_.CStr(), '@');
    if (at != nullptr && at[1] != 0 && std::strpbrk(at + 1, " \t\r\n") == nullptr)
        return ClsString(at + 1);
    return ClsString("localhost");
}

bool ClsSocketSmtp::Connect(const ClsString& host, const ClsString& user, const ClsString& password)
{
    Log("ClsSocketSmtp(%d)::Connect(%s, %s, %s)\n", GetHandle(), host.CStr(), user.CStr(), "<removed>");
    host_ = host;
    user_ = user;
    password_ = password;
    // Must be set before the socket connects: OnConnect goes on to read the greeting only in
    // kGreeting, and it can run inside the connect call.
    state_ = kGreeting;
    replyLines_ = 0;
    loggedIn_ = false;
    broken_ = false;
    told_[kLoggedInSlot] = false;
    ClsString name;
    int32_t port = 0;
    ClsDeploymentSettings::SplitHost(host, IsSecure() ? 465 : 587, name, port);
    bool started = ClsSocket::Connect(name, port, timeoutMs_);
    if (!started && !told_[kLoggedInSlot])
        ReportLoggedIn(false); // refused before a connect was tried (already connected)
    if (IsAsynchronous())
        return started;
    // The login outcome was stored by ReportLoggedIn while the connect call ran.
    return loggedIn_ && state_ == kReady;
}

bool ClsSocketSmtp::SendEmail(const ClsString& from, const ClsString& to, const ClsString& message)
{
    Log("ClsSocketSmtp(%d)::SendEmail(%s, %s, %u bytes)\n", GetHandle(), from.CStr(), to.CStr(), message.Length());
    // A failed mail leaves state_ at the step that failed, not at kReady, so further mails on that
    // session are refused here.
    if (state_ != kReady)
        return false;
    // Checked before any state changes, so a bad address leaves the client ready. SendCommand
    // would also refuse it, but a bad recipient would be noticed only after MAIL FROM had gone
    // out.
    if (HasLineBreak(from) || HasLineBreak(to))
    {
        Log("Error: a mail address holds a line break\n");
        return false;
    }
    from_ = from;
    to_ = to;
    message_ = ToWireForm(message);
    mailSent_ = false;
    told_[kMailSentSlot] = false;
    state_ = kMailFromSent;
    bool started = SendCommand(ClsString("MAIL FROM:", Bracketed(from_))) && ReceiveSingleReply();
    if (!started)
        Fail();
    if (IsAsynchronous())
        return started;
    return mailSent_;
}

bool ClsSocketSmtp::Quit()
{
    Log("ClsSocketSmtp(%d)::Quit()\n", GetHandle());
    if (state_ == kIdle || state_ == kQuitSent)
        return false;
    quitOk_ = false;
    told_[kQuitSlot] = false;
    if (broken_ || !IsConnected())
    {
        Log("ClsSocketSmtp(%d)::Quit() closes without QUIT: the connection failed\n", GetHandle());
        // Idle comes before Abort so that an OnClose arriving during it finds no step to fail.
        state_ = kIdle;
        Abort();
        ReportQuit(false);
        return false;
    }
    state_ = kQuitSent;
    bool started = SendCommand("QUIT") && ReceiveSingleReply();
    if (!started)
        Fail();
    if (IsAsynchronous())
        return started;
    return quitOk_;
}

bool ClsSocketSmtp::SendCommand(const ClsString& text)
{
    // Only the password goes out in this state.
    bool secret = state_ == kPasswordSent;
    Log("ClsSocketSmtp(%d)::SendCommand(%s)\n", GetHandle(), secret ? "<removed>" : text.CStr());
    if (HasLineBreak(text))
    {
        // A line break would end the command early and start another one.
        Log("Error: an SMTP command holds a line break\n");
        return false;
    }
    // Kept in a member because OnSentData logs it after the send.
    command_ = ClsString(text, "\r\n");
    return SendData(command_.CStr(), command_.Length());
}

bool ClsSocketSmtp::ReceiveSingleReply()
{
    Log("ClsSocketSmtp(%d)::ReceiveSingleReply()\n", GetHandle());
    return ReceiveDataUntilDelimiter("\r\n", 2, kMaxReplyLine);
}

void ClsSocketSmtp::OnConnect(int32_t result)
{
    Log("ClsSocketSmtp(%d)::OnConnect(%d)\n", GetHandle(), result);
    if (result == 0 && state_ == kGreeting && ReceiveSingleReply())
        return;
    if (result != 0)
        broken_ = true;
    ReportLoggedIn(false);
}

void ClsSocketSmtp::OnClose(int32_t result)
{
    ClsSocketData::OnClose(result);
    Log("ClsSocketSmtp(%d)::OnClose(%d)\n", GetHandle(), result);
    broken_ = true;
    // The connection ended under a step that still waited for its reply.
    if (state_ != kIdle && state_ != kReady)
        Fail();
}

void ClsSocketSmtp::OnSentData(bool ok, size_t size, void* data)
{
    Log("%d : ClsSocketSmtp::OnSentData(%s, %zu, %p)\n", GetHandle(), YesNo(ok), size, data);
    // Marks the connection only; the flag makes a later Quit abort rather than send QUIT.
    if (!ok)
        broken_ = true;
    // At this point command_ holds the encoded password, so the choice of log text depends on
    // state_ still naming the step just sent.
    if (state_ == kPasswordSent)
        Log("Sent: <removed>\r\n");
    else if (state_ == kMessageSent)
        Log("Sent: the message, %zu bytes\r\n", size);
    else
        Log("Sent: %s", command_.CStr());
}

void ClsSocketSmtp::OnReceivedData(bool ok, size_t size, void* data)
{
    Log("%d : ClsSocketSmtp::OnReceivedData(%s, %zu, %p)\n", GetHandle(), YesNo(ok), size, data);
    ClsString line;
    if (data != nullptr)
        line = ClsString(data, size);
    // The handler owns the received buffer and frees it on success and failure alike, after the
    // copy into line.
    std::free(data);
    if (!ok)
    {
        // Timed out or broken: the reply will not come.
        broken_ = true;
        Fail();
        return;
    }
    // A reply line is a three-digit code, then "-" when more lines follow, else a space and
    // text (or nothing).
    const char* text = line.CStr();
    size_t length = std::strlen(text);
    bool parsed = length >= 3 && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9' &&
                  text[2] >= '0' && text[2] <= '9';
    if (!parsed)
    {
        Log("Error: not an SMTP reply: %.200s\n", text);
        Fail();
        return;
    }
    // For "250-SIZE" this gives 2 * 100 + 5 * 10 + 0 = 250, separator "-" and text "SIZE". A bare
    // "250" counts as a final line with empty text.
    int32_t code = (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
    char separator = length > 3 ? text[3] : ' ';
    Reply reply;
    reply.code = code;
    reply.text = length > 4 ? ClsString(text + 4) : ClsString();
    Log("Received: %d%c%s\n", code, separator, reply.text.CStr());
    replies_.Append(reply);
    if (separator == '-')
    {
        // Counts continuation lines only. The 256th fails because at least one more line would
        // have to follow; 255 of them and a final line, 256 in all, still pass.
        if (++replyLines_ >= kMaxReplyLines)
        {
            Log("Error: an SMTP reply of more than %d lines\n", kMaxReplyLines);
            Fail();
        }
        else if (!ReceiveSingleReply())
            Fail();
        return;
    }
    replyLines_ = 0;
    OnFinalReply(code);
}

void ClsSocketSmtp::OnFinalReply(int32_t code)
{
    // The range takes in 3xx because AUTH LOGIN and DATA are answered with 334 and 354. A refusal
    // leaves broken_ clear, so Quit can still say QUIT.
    if (code < 200 || code > 399)
    {
        Fail();
        return;
    }
    // Each positive reply moves the exchange on: the next command goes out and its reply is
    // awaited.
    auto next = [this](int32_t state, const ClsString& command) {
        // The state changes before the send: SendCommand hides the password by looking at it, and
        // a reply handled inside the receive call must find the new step.
        state_ = state;
        if (!SendCommand(command) || !ReceiveSingleReply())
            Fail();
    };
    switch (state_)
    {
    case kGreeting:
        next(kEhloSent, ClsString("EHLO ", EhloName()));
        break;
    case kEhloSent:
        next(kAuthSent, "AUTH LOGIN");
        break;
    case kAuthSent:
        next(kUserSent, Base64(user_));
        break;
    case kUserSent:
        next(kPasswordSent, Base64(password_));
        break;
    case kPasswordSent:
        state_ = kReady;
        ReportLoggedIn(true);
        break;
    case kMailFromSent:
        next(kRcptToSent, ClsString("RCPT TO:", Bracketed(to_)));
        break;
    case kRcptToSent:
        next(kDataSent, "DATA");
        break;
    // Bypasses SendCommand, which refuses line breaks and would append another; message_ already
    // ends with its "." line.
    case kDataSent:
        state_ = kMessageSent;
        if (!SendData(message_.CStr(), message_.Length()) || !ReceiveSingleReply())
            Fail();
        break;
    case kMessageSent:
        // Ready state and emptied message_ come before the report, so a target that sends its next
        // mail from OnMailSent is accepted and its text is not wiped afterwards.
        state_ = kReady;
        message_ = ClsString();
        ReportMailSent(true);
        break;
    case kQuitSent:
    {
        // The reply was positive, but the reported outcome is whether the close succeeded.
        state_ = kIdle;
        bool closed = CloseAfterQuit();
        ReportQuit(closed);
        break;
    }
    default:
        break; // nothing awaited a reply
    }
}

// May run more than once for one failure, for example from a failed read and from OnClose; the
// told_ flags keep the target from hearing it twice.
void ClsSocketSmtp::Fail()
{
    switch (state_)
    {
    case kGreeting:
    case kEhloSent:
    case kAuthSent:
    case kUserSent:
    case kPasswordSent:
        ReportLoggedIn(false);
        break;
    case kMailFromSent:
    case kRcptToSent:
    case kDataSent:
    case kMessageSent:
        ReportMailSent(false);
        break;
    case kQuitSent:
        // Left at kQuitSent, an OnClose during the close would enter Fail again and close a second
        // time.
        state_ = kIdle;
        CloseAfterQuit();
        ReportQuit(false);
        break;
    default:
        break;
    }
}

bool ClsSocketSmtp::CloseAfterQuit()
{
    if (broken_)
        return Abort();
    return Close(timeoutMs_);
}

void ClsSocketSmtp::ReportLoggedIn(bool ok)
{
    // Stored before the told_ check, so the blocking answer follows the latest report even when
    // the target is not called again.
    loggedIn_ = ok;
    if (told_[kLoggedInSlot])
        return;
    told_[kLoggedInSlot] = true;
    if (!ok)
        Log("Error: SMTP login to %s failed\n", host_.CStr());
    if (target_ != nullptr)
        target_->OnLoggedIn(targetId_, ok);
}

void ClsSocketSmtp::ReportMailSent(bool ok)
{
    mailSent_ = ok;
    if (told_[kMailSentSlot])
        return;
    // Set before the callback, since a target that starts another mail there clears the flag for
    // the new attempt, and setting it afterwards would silence that attempt's report.
    told_[kMailSentSlot] = true;
    if (!ok)
        Log("Error: the mail to %s was not accepted\n", to_.CStr());
    if (target_ != nullptr)
        target_->OnMailSent(targetId_, ok);
}

void ClsSocketSmtp::ReportQuit(bool ok)
{
    quitOk_ = ok;
    if (told_[kQuitSlot])
        return;
    told_[kQuitSlot] = true;
    if (target_ != nullptr)
        target_->OnQuit(targetId_, ok);
}

// "Hi\n.x" becomes "Hi\r\n..x\r\n.\r\n": the doubled dot keeps a text line from being read as the
// end of the message.
ClsString ClsSocketSmtp::ToWireForm(const ClsString& message)
{
    const char* text = message.CStr();
    size_t length = std::strlen(text);
    // Worst case: every byte a line end that doubles, or a "." that doubles; plus the end.
    size_t capacity = length * 2 + 5;
    ClsString wire;
    char* out = wire.GetBuffer(capacity);
    if (out == nullptr)
        return wire;
    char* p = out;
    bool lineStart = true;
    for (size_t i = 0; i < length; ++i)
    {
        char c = text[i];
        if (c == '\r' || c == '\n')
        {
            // "\r\n", a bare "\n" and a bare "\r" all end a line.
            if (c == '\r' && text[i + 1] == '\n')
                ++i;
            *p++ = '\r';
            *p++ = '\n';
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            *p++ = '.';
        *p++ = c;
        lineStart = false;
    }
    // Ends an unfinished last line so that the closing "." stands alone. A message that already
    // ends in a line break gains no empty line, and an empty message becomes just ".\r\n".
    if (!lineStart)
    {
        *p++ = '\r';
        *p++ = '\n';
    }
    *p++ = '.';
    *p++ = '\r';
    *p++ = '\n';
    *p = 0;
    return wire;
}
