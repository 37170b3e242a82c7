// The client session: the library's only road to the server.
#pragma once

#include <OrvServer.h>
#include <kel.h>

#include <QObject>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <deque>
#include <vector>

class QTextCodec;

class COrvCliSes : public QObject, public orv::ChangeListener {
    Q_OBJECT
public:
    // Logs the user in on the server; IsConnected() tells whether it worked.
    COrvCliSes(orv::OrvServer* server, const QString& login, const QString& codePage = "UTF-8",
               QObject* parent = nullptr);
    ~COrvCliSes() override;

    bool IsConnected() const { return connected_; }
    QString ErrorText() const { return error_; }
    QString Login() const { return login_; }
    QString SessionId() const { return sessionId_; }
    QString UserKey() const { return userKey_; }
    QString DepartmentKey() const { return departmentKey_; }
    QString OrganizationKey() const { return organizationKey_; }
    orv::OrvServer* Server() const { return server_; }

    // ---- text: every text value is handed over in this code page
    QTextCodec* Codec() const { return codec_; }
    QString CodePage() const;
    // False for an unknown code page and for one that does not keep ASCII as it is.
    bool SetCodePage(const QString& name);
    static bool KeepsAscii(QTextCodec* codec);

    // ---- data
    // One read-only statement (UTF-8); params are bound, never spliced. A
    // QByteArray parameter is decoded with the session codec. The caller owns
    // the result; null on failure (logged).
    MDArray* SqlRequest(const QByteArray& utf8);
    MDArray* SqlRequest(const QByteArray& utf8, const QVariantList& params);
    MDArray* SqlRequest(const char* utf8) { return SqlRequest(QByteArray(utf8)); }
    MDArray* SqlRequest(const QString& sql) { return SqlRequest(sql.toUtf8()); }
    // The same statement with its rows appended to an array of the caller's: each
    // column goes into the field of its name (converted to the field's type),
    // columns without one are skipped. False on failure, with nothing appended.
    bool SqlRequestAppend(const QByteArray& utf8, const QVariantList& params, MDArray* into);
    // Applies the rows of the array by their flags; true only when every row applied.
    bool SqlUpdate(const QString& table, MDArray* array, bool wait, void* reserved);
    bool BlockBeg();
    bool BlockEnd(bool wait, void* reserved);

    bool OperationRights(const QString& name) const;

    // ---- packets: "FileGet" with "group;name"
    bool PacketExec(const char* name, const char* argument, int length, KELCliParam** result);
    bool WaitResult(KELCliParam** result, int timeoutMs);
    void PrmFree(KELCliParam* result);

    // ---- calc scripts: the script in UTF-8, the texts of args and result in
    // this code page. status: 2 finished with a result, 1 without one, -1 failed.
    bool CalcExec(const QByteArray& script, const CVar* args, CVar* result, int* status, QString* error);

    // ---- time
    QDateTime KelTimeToSesTime(double t) const;
    QDateTime KelTimeToSesTime() const;
    // Offset of the session's zone from UTC in seconds; unset: local time.
    void SetTimeZoneOffset(int seconds);
    // A fixed clock for GetKelTime (tests); 0 returns to the real clock.
    void SetClock(double kelTime);

    // Called by the server after a commit.
    void changeCommitted(const orv::ChangeEvent& event) override;
    void serverReconnected() override;
    // Delivers queued change messages now (normally done by the event loop).
    void flushChanges();

signals:
    // A host message; valid only during the emission.
    void message(KELCliParam* message);
    // The server was reached again after a loss: what the modules show may be stale.
    void reconnected();

private:
    KELCliParam* buildChange(const orv::ChangeEvent& event);
    bool select(const QByteArray& utf8, const QVariantList& params, MDArray* array, bool addFields);
    orv::OrvServer* server() const;  // null once the server is gone
    QByteArray encode(const QString& text) const;
    // The same into out, whose allocation is kept for the next value.
    void encodeInto(const QString& text, QByteArray& out) const;
    // Texts of a variant from this code page to UTF-8 (toUtf8 true) or back.
    void recodeVar(CVar* var, bool toUtf8, int depth) const;
    QString decode(const char* data, int length) const;
    // False when a byte is not valid in the code page.
    bool decodeStrict(const char* data, int length, QString* out) const;

    orv::OrvServer* server_ = nullptr;
    QTextCodec* codec_ = nullptr;
    QString login_;
    QString sessionId_;
    QString userKey_;
    QString departmentKey_;
    QString organizationKey_;
    QString error_;
    bool connected_ = false;
    bool flushScheduled_ = false;
    bool hasZone_ = false;
    int zoneOffset_ = 0;
    std::deque<KELCliParam*> pendingMessages_;
    std::deque<orv::ChangeEvent> pendingChanges_;
    QList<KELCliParam*> packetResults_;
    QPointer<orv::OrvServer> serverGuard_;
    bool utf8_ = true;          // the codec is UTF-8: the fast road
    // A single-byte code page goes through tables (the codec is slow per value).
    std::vector<unsigned char> toByte_;  // UTF-16 unit -> byte, 0: not in the code page
    std::vector<char16_t> fromByte_;     // byte -> UTF-16 unit
    bool inBlock_ = false;
    bool blockRefused_ = false;  // a change of the open block was refused here
    int messageCounter_ = 0;
};
