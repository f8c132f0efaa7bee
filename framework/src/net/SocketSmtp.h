#pragma once

#include "core/List.h"
#include "core/String.h"
#include "net/SocketData.h"

#include <cstddef>
#include <cstdint>

// Progress of an SMTP exchange: each slot is told once per attempt whether its step succeeded.
// A callback must not destroy the client that calls it.
class ClsSocketSmtpTarget
{
public:
    virtual ~ClsSocketSmtpTarget() = default;
    virtual void OnLoggedIn(int32_t id, bool ok) = 0;
    virtual void OnMailSent(int32_t id, bool ok) = 0;
    virtual void OnQuit(int32_t id, bool ok) = 0;
};

// A minimal SMTP client: logs in with AUTH LOGIN (over TLS from the first byte on port 465),
// sends one message at a time and quits. Every command waits for the server's whole reply (a
// reply of several lines is read to its last line); any reply outside 200 to 399, a broken
// connection or a reply that does not parse ends the step as a failure.
//
// On a blocking socket each operation runs its exchange to the end inside the call, each wait
// bounded by the socket layer's 60-second step limit, and answers its outcome: Connect whether
// the login succeeded, SendEmail whether the server accepted the message, Quit whether the
// connection closed cleanly. On an asynchronous socket they answer whether the exchange started,
// and the target learns the outcome.
//
// The password (and its Base64) never reaches the log.
class ClsSocketSmtp : public ClsSocketData
{
public:
    enum State : int32_t
    {
        kIdle = 0,
        kGreeting = 1,      // connecting, then waiting for the greeting
        kEhloSent = 2,
        kAuthSent = 3,
        kUserSent = 4,
        kPasswordSent = 5,
        kReady = 6,         // logged in
        kMailFromSent = 7,
        kRcptToSent = 8,
        kDataSent = 9,
        kMessageSent = 10,
        kQuitSent = 11,
    };
    struct Reply
    {
        int32_t code = 0;
        ClsString text;
    };

    // A reply line longer than this, or a reply of more lines, ends the step as a failure.
    static constexpr uint32_t kMaxReplyLine = 4096;
    static constexpr int32_t kMaxReplyLines = 256;
    static constexpr uint64_t kTimeoutMs = 60000;

    ClsSocketSmtp();
    ~ClsSocketSmtp() override;

    // The limit of every wait of an exchange (the connect, each command and each reply) for
    // clients made from now on; kTimeoutMs unless a test shortens it.
    static void SetTimeout(uint64_t timeoutMs);
    static uint64_t GetTimeout();

    void SetTarget(ClsSocketSmtpTarget* target, int32_t id)
    {
        target_ = target;
        targetId_ = id;
    }
    // The name the client announces with EHLO. Without one, the domain of the account's
    // address is announced (else "localhost").
    void SetEhloName(const ClsString& name) { ehloName_ = name; }

    // Connects to host (which may carry ":port"; else 465 on a TLS socket, 587 otherwise) and
    // logs in as user.
    bool Connect(const ClsString& host, const ClsString& user, const ClsString& password);
    // Sends one message to one recipient. The message is headers, an empty line and a body,
    // with "\n" or "\r\n" line ends; it goes out with "\r\n" line ends, dot-stuffed and ended
    // by the "." line. False at once unless logged in, or when an address holds a line break.
    bool SendEmail(const ClsString& from, const ClsString& to, const ClsString& message);
    // Says goodbye and closes the connection; false at once when there is nothing to end.
    // A connection that failed (timed out, broke or ended) is closed at once without QUIT:
    // a server that stopped answering would only let the goodbye wait again.
    bool Quit();

    int32_t GetState() const { return state_; }
    // Every reply line received, in order.
    const ClsList<Reply>& GetReplies() const { return replies_; }

    // The message as it goes on the wire after DATA: "\r\n" line ends, a "." doubled at the
    // start of each line, and the closing "." line.
    static ClsString ToWireForm(const ClsString& message);

protected:
    bool SendCommand(const ClsString& text);
    bool ReceiveSingleReply();

    void OnConnect(int32_t result) override;
    void OnClose(int32_t result) override;
    void OnSentData(bool ok, size_t size, void* data) override;
    void OnReceivedData(bool ok, size_t size, void* data) override;

private:
    // A reply line that ends the reply.
    void OnFinalReply(int32_t code);
    // Ends the current step as a failure and tells the target's slot for it.
    void Fail();
    void ReportLoggedIn(bool ok);
    void ReportMailSent(bool ok);
    void ReportQuit(bool ok);
    // Closes after the goodbye, or at once when the connection failed.
    bool CloseAfterQuit();
    ClsString EhloName() const;

    ClsString host_;
    ClsString user_;
    ClsString password_;
    ClsString from_;
    ClsString to_;
    ClsString message_;
    ClsString command_;
    ClsString ehloName_;
    ClsList<Reply> replies_;
    int32_t state_ = kIdle;
    ClsSocketSmtpTarget* target_ = nullptr;
    int32_t targetId_ = 0;
    // The lines of the reply being read.
    int32_t replyLines_ = 0;
    // Whether each target slot was told for the current attempt (a failure can be noticed on
    // more than one path; the slot hears of it once).
    bool told_[3] = {};
    // The outcome of the last step, for the blocking answers.
    bool loggedIn_ = false;
    bool mailSent_ = false;
    bool quitOk_ = false;
    // The connection failed under a step: nothing more can be said over it.
    bool broken_ = false;
    uint64_t timeoutMs_ = kTimeoutMs;
};
