#pragma once

class ClsString;

// Mails one diagnostic file (a crash dump, the trace log, the database) to the diagnostics
// recipient of the deployment settings ("DiagnosticsRecipient"): the file is zipped beside
// itself (file name + ".zip", replacing any such file), attached in Base64 and sent over SMTP
// with TLS as user, who is also the sender. The zip is deleted afterwards, sent or not.
//
// Answers true only when the server accepted the message. False when the file cannot be read
// (nothing goes over the network then), the zip cannot be written, there is no recipient, or
// any step of the exchange fails or is refused; QUIT is sent whenever a connection was made.
// The exchange blocks the calling thread, each wait bounded to 60 seconds. The password is
// never logged.
bool SendDiagnosticsEmail(const ClsString& folder, const ClsString& fileName, const ClsString& subject,
                          const ClsString& host, const ClsString& user, const ClsString& password);

// The same with the mail server, account and password of the deployment settings ("MailHost",
// "MailAccount", "MailPassword").
bool SendDiagnosticsEmail(const ClsString& folder, const ClsString& fileName, const ClsString& subject);
