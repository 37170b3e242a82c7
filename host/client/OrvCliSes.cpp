/*
 * Links a client to the server object: it reads query results into arrays, sends changed rows
 * back, runs packets and scripts, and turns committed changes into messages. Array text is held in
 * the session's code page and is converted on its way to and from the server. The constructor
 * finds the user and attaches the session; if either fails, the object exists but its data calls
 * refuse. Updates can be grouped between BlockBeg and BlockEnd, and one refused on this side makes
 * the whole block roll back. Change events are queued and emitted later from the event loop.
 */
#include "OrvCliSes.h"

#include <OrvBackend.h>
#include <OrvServer.h>

#include <QSqlQuery>
#include <QTextCodec>
#include <QtDebug>

#include <vector>

namespace {

// 106 is the registered MIB number of UTF-8; SetCodePage tests for the same number.
QTextCodec* utf8Codec() { return QTextCodec::codecForMib(106); }

// The order of the fields is fixed: buildChange fills them by number, 0 to 7.
MDRType changeMessageType()
{
    MDRType t;
    t.AddFld("msgId", 0, MDR_INT32);
    t.AddFld("code", 0, MDR_INT32);
    t.AddFld("time", 0, MDR_TIME);
    t.AddFld("sesId", 0, MDR_MEMO);
    t.AddFld("KeyLink", 32, MDR_TEXT);
    t.AddFld("table", 0, MDR_MEMO);
    t.AddFld("count", 0, MDR_INT32);
    t.AddFld("data", 0, MDR_BLOB);
    return t;
}

// PacketExec fills these by number: 0 the code, 1 the message, 2 the data.
MDRType packetResultType()
{
    MDRType t;
    t.AddFld("code", 0, MDR_INT32);
    t.AddFld("message", 0, MDR_MEMO);
    t.AddFld("data", 0, MDR_BLOB);
    return t;
}

// A value of a read taken as the database gave it, where that is what the
// QVariant road would make of it (an empty blob reads as NULL there too);
// false leaves it to that road. Texts only when the code page is UTF-8.
bool takeRaw(const orv::RawValue& raw, uint8_t type, bool utf8, MDRVar* var)
{
    switch (raw.kind) {
    // The variable is left as it came, which means NULL because onRow starts every row with fresh
    // values.
    case orv::RawValue::Null: return true;
    case orv::RawValue::Integer:
        if (type == MDR_BOOL)
            *var = MDRVar::Bool(raw.i != 0);
        else if (type == MDR_BYTE || type == MDR_INT32)
            *var = MDRVar::Int(int32_t(raw.i));
        else if (type == MDR_TIME)
            *var = MDRVar::Time(double(raw.i));
        else
            return false;
        return true;
    case orv::RawValue::Real:
        if (type != MDR_TIME)
            return false;
        *var = MDRVar::Time(raw.d);
        return true;
    case orv::RawValue::Blob:
        if (type != MDR_BLOB)
            return false;
        // The variable points at the database's bytes without copying them, so it has to be stored
        // in a row before the reader moves on.
        if (raw.len > 0) {
            var->type = MDR_BLOB;
            var->null = 0;
            var->v.s.ptr = raw.p;
            var->v.s.len = uint32_t(raw.len);
        }
        return true;
    case orv::RawValue::Text:
        if (!utf8 || (type != MDR_TEXT && type != MDR_MEMO))
            return false;
        var->type = type;
        var->null = 0;
        // An empty text is not NULL, so a null pointer is replaced by an empty string and the
        // value stays a present one of length 0.
        var->v.s.ptr = raw.p ? raw.p : "";
        var->v.s.len = uint32_t(raw.len);
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- life

COrvCliSes::COrvCliSes(orv::OrvServer* server, const QString& login, const QString& codePage, QObject* parent)
    : QObject(parent), server_(server), login_(login), serverGuard_(server)
{
    // This comes first so that a codec is set even when the session fails to connect. An unknown
    // page, or one that changes ASCII, falls back to UTF-8 instead of failing.
    if (!SetCodePage(codePage)) {
        qWarning().noquote() << "COrvCliSes: unknown code page" << codePage << "- using UTF-8";
        codec_ = utf8Codec();
        utf8_ = true;
    }
    if (!server_) {
        error_ = QStringLiteral("No server");
        return;
    }
    orv::UserInfo user;
    QString why;
    if (!server_->findUser(login, &user, &why)) {
        error_ = why.isEmpty() ? QStringLiteral("Unknown login \"%1\"").arg(login) : why;
        qWarning().noquote() << "COrvCliSes:" << error_;
        return;
    }
    userKey_ = user.keyLink;
    departmentKey_ = user.departmentKey;
    organizationKey_ = user.organizationKey;
    sessionId_ = server_->newSessionId();
    // Only a successful attach leads to connected_ being set. After a failure the object stays
    // usable for text conversion, and the reason is in error_.
    if (!server_->attach(sessionId_, this, &why)) {
        error_ = why;
        qWarning().noquote() << "COrvCliSes:" << error_;
        return;
    }
    connected_ = true;
}

// If the server was destroyed first, the guarded pointer is null and there is nothing to detach
// from. Packet results that were not given back through PrmFree are deleted here.
COrvCliSes::~COrvCliSes()
{
    if (orv::OrvServer* s = server())
        s->detach(sessionId_);
    qDeleteAll(packetResults_);
}

orv::OrvServer* COrvCliSes::server() const
{
    return serverGuard_.data();
}

// ---------------------------------------------------------------- text

QString COrvCliSes::CodePage() const
{
    return codec_ ? QString::fromLatin1(codec_->name()) : QStringLiteral("UTF-8");
}

// On refusal the former code page stays in force, because nothing is assigned before the checks
// pass.
bool COrvCliSes::SetCodePage(const QString& name)
{
    QTextCodec* c = QTextCodec::codecForName(name.toLatin1());
    if (!c || !KeepsAscii(c))
        return false;
    codec_ = c;
    utf8_ = c->mibEnum() == 106;
    // Tables of the former page must go before the early returns below: empty tables are what
    // tells encode and decode to use the codec.
    toByte_.clear();
    fromByte_.clear();
    if (utf8_)
        return true;
    // Single-byte and ASCII-based when every byte is one character and comes back as itself.
    std::vector<unsigned char> to(0x10000, 0);
    // Zero means "no mapping" in both tables. That is why byte 0 is left out of the loop, and why
    // the readers also test whether the input itself is zero.
    std::vector<char16_t> from(256, 0);
    for (int b = 1; b < 256; ++b) {
        const char byte = char(b);
        const QString u = c->toUnicode(&byte, 1);
        // A byte that does not give exactly one character ends the attempt. The page is still
        // accepted, but the tables stay empty and the codec does the work.
        if (u.size() != 1 || (b < 0x80 && u.at(0).unicode() != b))
            return true;
        if (u.at(0) == QChar(QChar::ReplacementCharacter))
            continue;  // a hole of the code page
        if (c->fromUnicode(u) != QByteArray(1, byte))
            return true;
        from[size_t(b)] = u.at(0).unicode();
        to[u.at(0).unicode()] = static_cast<unsigned char>(b);
    }
    // The tables are put in place only after all bytes from 1 to 255 have been checked, so a
    // half-filled pair is not used.
    toByte_.swap(to);
    fromByte_.swap(from);
    return true;
}

// With tables, one character is one byte. In windows-1251, U+0410 is looked up at index 0x0410 and
// gives 0xC0.
QByteArray COrvCliSes::encode(const QString& text) const
{
    if (utf8_)
        return text.toUtf8();
    if (toByte_.empty())
        return codec_->fromUnicode(text);
    const int n = text.size();
    QByteArray out(n, Qt::Uninitialized);
    const QChar* in = text.constData();
    char* p = out.data();
    for (int i = 0; i < n; ++i) {
        const unsigned char b = toByte_[in[i].unicode()];
        // A character without a byte sends the whole text to the codec, not just that character.
        if (!b && in[i].unicode())
            return codec_->fromUnicode(text);  // the codec's own replacement
        p[i] = char(b);
    }
    return out;
}

// Gives the same bytes as encode but writes into a buffer the caller keeps, which saves an
// allocation per value when select reads many rows.
void COrvCliSes::encodeInto(const QString& text, QByteArray& out) const
{
    const int n = text.size();
    const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
    if (utf8_) {
        // The worst case is reserved at once, so the loop can write without checking for space;
        // the excess is cut off after it.
        out.resize(n * 3);  // a pair of surrogates takes 4 bytes, less than 2 * 3
        char* const start = out.data();
        char* p = start;
        for (int i = 0; i < n; ++i) {
            const uint c = in[i];
            // The number of bytes follows from the value of the unit. 0x20AC is above 0x7FF and no
            // surrogate, so it takes three bytes: E2 82 AC.
            if (c < 0x80) {
                *p++ = char(c);
            } else if (c < 0x800) {
                *p++ = char(0xC0 | (c >> 6));
                *p++ = char(0x80 | (c & 0x3F));
            } else if (!QChar::isSurrogate(c)) {
                *p++ = char(0xE0 | (c >> 12));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
                // The increment consumes the low half, so the loop does not meet it again. The
                // pair D83D DE00 gives U+1F600, written as F0 9F 98 80.
                const uint u = QChar::surrogateToUcs4(char16_t(c), in[++i]);
                *p++ = char(0xF0 | (u >> 18));
                *p++ = char(0x80 | ((u >> 12) & 0x3F));
                *p++ = char(0x80 | ((u >> 6) & 0x3F));
                *p++ = char(0x80 | (u & 0x3F));
            } else {
                out = text.toUtf8();  // a lone surrogate: Qt's own replacement
                return;
            }
        }
        out.resize(int(p - start));
        return;
    }
    if (toByte_.empty()) {
        out = codec_->fromUnicode(text);
        return;
    }
    out.resize(n);
    char* p = out.data();
    for (int i = 0; i < n; ++i) {
        const unsigned char b = toByte_[in[i]];
        if (!b && in[i]) {
            out = codec_->fromUnicode(text);  // the codec's own replacement
            return;
        }
        p[i] = char(b);
    }
}

QString COrvCliSes::decode(const char* data, int length) const
{
    if (utf8_)
        return QString::fromUtf8(data, length);
    if (fromByte_.empty())
        return codec_->toUnicode(data, length);
    QString out(length, Qt::Uninitialized);
    QChar* p = out.data();
    for (int i = 0; i < length; ++i) {
        const char16_t u = fromByte_[static_cast<unsigned char>(data[i])];
        // A zero entry for a non-zero byte is a hole in the page, and the codec then decodes the
        // whole text.
        if (!u && data[i])
            return codec_->toUnicode(data, length);
        p[i] = QChar(u);
    }
    return out;
}

// Fails on invalid bytes and also on a sequence cut off at the end, such as E2 82 in UTF-8. The
// output is written in either case, so the caller must look at the result first.
bool COrvCliSes::decodeStrict(const char* data, int length, QString* out) const
{
    QTextCodec::ConverterState state;
    *out = codec_->toUnicode(data, length, &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Each byte from 1 to 0x7F must survive the trip in both directions alone. UTF-16 fails, for
// example, because its "A" takes two bytes.
bool COrvCliSes::KeepsAscii(QTextCodec* codec)
{
    if (!codec)
        return false;
    // Keys, SQL and markup are ASCII: a code page must leave those bytes as they are.
    for (int b = 1; b < 0x80; ++b) {
        const char byte = char(b);
        const QString u = codec->toUnicode(&byte, 1);
        if (u.size() != 1 || u.at(0).unicode() != b)
            return false;
        // Without IgnoreHeader a Unicode codec may put a byte order mark in front, and the
        // comparison with a single byte would fail.
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        if (codec->fromUnicode(u.constData(), 1, &state) != QByteArray(1, byte))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- data

MDArray* COrvCliSes::SqlRequest(const QByteArray& utf8)
{
    return SqlRequest(utf8, QVariantList());
}

// The array passes to the caller on success, even with no rows in it. Null means that the request
// failed.
MDArray* COrvCliSes::SqlRequest(const QByteArray& utf8, const QVariantList& params)
{
    MDArray* array = MDACreate();
    if (!select(utf8, params, array, true)) {
        MDADestroy(array);
        return nullptr;
    }
    return array;
}

bool COrvCliSes::SqlRequestAppend(const QByteArray& utf8, const QVariantList& params, MDArray* into)
{
    return into && select(utf8, params, into, false);
}

// With addFields the result columns define the array's fields. Without it the array keeps its
// fields, and columns that match none of them are dropped.
bool COrvCliSes::select(const QByteArray& utf8, const QVariantList& params, MDArray* array, bool addFields)
{
    orv::OrvServer* srv = server();
    const QString sql = QString::fromUtf8(utf8);
    if (!connected_ || !srv) {
        qWarning().noquote() << "COrvCliSes: SqlRequest without a connection:" << sql;
        return false;
    }
    // Byte array parameters are taken as text in the session's code page and bound as strings;
    // other types are bound unchanged.
    QVariantList bound;
    bound.reserve(params.size());
    for (const QVariant& p : params)
        bound << (p.type() == QVariant::ByteArray ? QVariant(decode(p.toByteArray().constData(), p.toByteArray().size()))
                                                  : p);

    // Resolved once per request: the field and type of every result column.
    std::vector<const MDRField*> fields;
    std::vector<uint8_t> types;
    auto onColumns = [&](const QVector<orv::Column>& cols) {
        fields.assign(size_t(cols.size()), nullptr);
        types.assign(size_t(cols.size()), 0);
        // Sized before any field is added, which is enough because it is used only when appending,
        // where the field count does not change.
        std::vector<bool> taken(size_t(MDAFldCount(array)), false);
        for (int i = 0; i < cols.size(); ++i) {
            const QByteArray name = cols.at(i).name.toUtf8();
            // A repeated column name keeps its first column.
            if (addFields && MDAFldAdd(array, name.constData(), cols.at(i).width, cols.at(i).type) < 0)
                continue;
            const MDRField* f = MDRFldByName(array, name.constData());
            // When appending to an array with field "a" alone, the columns "a", "b", "a" store
            // just the first: "b" has no field and the second "a" finds it taken.
            if (!f || (!addFields && taken[size_t(f->index)]))
                continue;
            if (!addFields)
                taken[size_t(f->index)] = true;
            fields[size_t(i)] = f;
            // Values take the type of the field that holds them.
            types[size_t(i)] = f->type;
        }
    };
    // Rows appended to an existing array go again if the request fails midway.
    std::vector<MDRData*> appended;
    // One row's values, laid out in the row at once; the texts live here until then.
    std::vector<MDRVar> vals;
    // One buffer per result column. The values point into these buffers, so they must not change
    // until the row has been appended.
    std::vector<QByteArray> texts;
    auto onRow = [&](const orv::ReadRow& q) {
        // Fresh values for each row make fields without a column NULL and keep anything from the
        // row before out.
        vals.assign(size_t(MDAFldCount(array)), MDRVar());
        texts.resize(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const MDRField* f = fields[i];
            if (!f)
                continue;
            orv::RawValue raw;
            // Types are indexed by result column, values by field index; the two differ once a
            // column was dropped or stands in another order.
            if (q.raw(int(i), &raw) && takeRaw(raw, types[i], utf8_, &vals[size_t(f->index)]))
                continue;
            const QVariant v = q.value(int(i));
            if (v.isNull())
                continue;
            MDRVar& var = vals[size_t(f->index)];
            switch (types[i]) {
            case MDR_BOOL: var = MDRVar::Bool(v.toBool()); break;
            case MDR_BYTE:
            case MDR_INT32: var = MDRVar::Int(v.toInt()); break;
            case MDR_TIME: var = MDRVar::Time(v.toDouble()); break;
            case MDR_BLOB:
                texts[i] = v.toByteArray();
                var = MDRVar::Blob(texts[i]);
                break;
            default:
                // Encoded into a buffer kept from row to row, then copied into the row.
                encodeInto(v.toString(), texts[i]);
                var = MDRVar::Memo(texts[i]);
                // The value was built as a memo, so its type is set back to that of the field,
                // which may be a text of fixed width.
                var.type = types[i];
                break;
            }
        }
        MDRData* row = MDARecAppend(array, vals.data(), int(vals.size()));
        if (row && !addFields)
            appended.push_back(row);
    };
    QString error;
    // Single rows are removed only when appending. For a new array the list is empty, and
    // SqlRequest destroys the array as a whole.
    if (!srv->select(sessionId_, sql, bound, onColumns, onRow, &error)) {
        qWarning().noquote() << "COrvCliSes: SqlRequest failed:" << error << "| statement:" << sql;
        for (MDRData* r : appended)
            MDARecDel(array, r);
        return false;
    }
    return true;
}

// All rows are checked and converted before the one server call, so a bad row anywhere in the
// array means that none of them is sent.
bool COrvCliSes::SqlUpdate(const QString& table, MDArray* array, bool wait, void* reserved)
{
    Q_UNUSED(wait)
    Q_UNUSED(reserved)
    orv::OrvServer* srv = server();
    // A refusal inside a block is remembered, because the server has not heard of the change and
    // BlockEnd must ask for the rollback.
    auto refuse = [&](const QString& why) {
        qWarning().noquote() << "COrvCliSes: SqlUpdate of" << table << "refused:" << why;
        if (inBlock_)
            blockRefused_ = true;
        return false;
    };
    if (!connected_ || !srv)
        return refuse(QStringLiteral("no connection"));
    if (!array)
        return refuse(QStringLiteral("no array"));
    const orv::TableDef* def = srv->table(table);
    QString error;
    if (!def) {
        // The server refuses it (and logs) in its own words.
        const bool ok = srv->update(sessionId_, table, {}, &error);
        if (!ok && inBlock_)
            blockRefused_ = true;
        return ok;
    }
    const int rowCount = MDARecCount(array);
    if (rowCount == 0)
        return true;

    const MDRType& type = array->Type();
    // Maps each array field to its table column, or to -1. Fields unknown to the table are left
    // out of the change without an error.
    std::vector<int> columnOf(size_t(type.FldCount()), -1);
    for (int f = 0; f < type.FldCount(); ++f)
        columnOf[size_t(f)] = def->column(QString::fromUtf8(type.Fld(f)->name));
    const MDRField* keyField = MDRFldByName(array, "KeyLink");

    QVector<orv::RowChange> rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        const MDRData* r = MDARec(array, 0, i);
        orv::RowChange change;
        // Exactly one of the three flags is accepted. A row with flag 0, or with two flags
        // combined such as 1 | 2 = 3, refuses the whole call.
        change.flag = MDRGetFlags(r);
        if (change.flag != MDR_FLAG_INSERT && change.flag != MDR_FLAG_UPDATE && change.flag != MDR_FLAG_DELETE)
            return refuse(QStringLiteral("row %1 has flag %2 (1, 2 or 4 expected)").arg(i).arg(change.flag));
        if (keyField && !MDRIsNull(keyField, r))
            change.keyLink = decode(MDRGetTextPtr(keyField, r), MDRGetTextLen(keyField, r));
        for (int f = 0; f < type.FldCount(); ++f) {
            const int c = columnOf[size_t(f)];
            const MDRField* field = type.Fld(f);
            // Only fields marked as set by the user are sent. A marked null field goes out as an
            // empty value, while an unmarked one is not mentioned in the change at all.
            if (c < 0 || !MDRIsUser(field, r))
                continue;
            const orv::Column& col = def->columns.at(c);
            QVariant value;
            if (!MDRIsNull(field, r)) {
                switch (field->type) {
                case MDR_BOOL: value = MDRGetAsBool(field, r); break;
                case MDR_BYTE:
                case MDR_INT32: value = MDRGetAsInt32(field, r); break;
                case MDR_TIME: value = MDRGetAsDouble(field, r); break;
                default: {
                    const char* p = MDRGetTextPtr(field, r);
                    // The length is in bytes, not characters: in a UTF-8 session 20 Cyrillic
                    // letters make 40 and do not fit a text column of width 32.
                    const int len = MDRGetTextLen(field, r);
                    // If either side is a blob, the bytes pass without conversion or checks on
                    // width and text.
                    if (field->type == MDR_BLOB || col.type == MDR_BLOB) {
                        value = QByteArray(p, len);
                    } else {
                        // The width counts bytes in this session's code page: the bytes we hold.
                        if (col.type == MDR_TEXT && col.width > 0 && len > col.width)
                            return refuse(QStringLiteral("%1.%2 is %3 bytes long, the width is %4")
                                              .arg(table, col.name)
                                              .arg(len)
                                              .arg(col.width));
                        // A byte the code page does not have would be stored as U+FFFD.
                        QString text;
                        if (!decodeStrict(p, len, &text))
                            return refuse(QStringLiteral("%1.%2 holds bytes that are not %3 text")
                                              .arg(table, col.name, CodePage()));
                        value = text;
                    }
                    break;
                }
                }
            }
            change.columns << c;
            change.values << value;
        }
        rows << change;
    }
    if (!srv->update(sessionId_, table, rows, &error))
        return false;  // logged by the server
    return true;
}

bool COrvCliSes::BlockBeg()
{
    orv::OrvServer* srv = server();
    if (!connected_ || !srv || !srv->blockBegin(sessionId_))
        return false;
    // The flags change only once the server has opened the block, and an earlier refusal is
    // forgotten for the new one.
    inBlock_ = true;
    blockRefused_ = false;
    return true;
}

bool COrvCliSes::BlockEnd(bool wait, void* reserved)
{
    Q_UNUSED(wait)
    Q_UNUSED(reserved)
    orv::OrvServer* srv = server();
    if (!inBlock_ || !srv) {
        qWarning("COrvCliSes: BlockEnd without BlockBeg");
        inBlock_ = false;
        return false;
    }
    // The state is copied and reset before the server is called, so the session has left the block
    // whatever the server answers. If one of three updates was refused, the server gets false and
    // so does the caller.
    const bool refused = blockRefused_;
    inBlock_ = false;
    blockRefused_ = false;
    // A change refused here never reached the server: roll the block back there.
    const bool ok = srv->blockEnd(sessionId_, !refused);
    return ok && !refused;
}

bool COrvCliSes::OperationRights(const QString& name) const
{
    orv::OrvServer* srv = server();
    return connected_ && srv && srv->hasRight(userKey_, name);
}

// ---------------------------------------------------------------- packets

bool COrvCliSes::PacketExec(const char* name, const char* argument, int length, KELCliParam** result)
{
    // Cleared before any check, so after a false return the caller finds null and not an old
    // pointer.
    if (result)
        *result = nullptr;
    orv::OrvServer* srv = server();
    if (!connected_ || !srv || !name || !result) {
        qWarning().noquote() << "COrvCliSes: PacketExec refused:" << (name ? name : "(no name)");
        return false;
    }
    const QString packetName = QString::fromLatin1(name);
    // A negative length means that the argument ends at its first zero byte; otherwise exactly
    // that many bytes are taken.
    const QByteArray raw = argument ? QByteArray(argument, length < 0 ? int(qstrlen(argument)) : length)
                                    : QByteArray();
    const QString arg = decode(raw.constData(), raw.size());
    int code = 0;
    QString text;
    if (!srv->packet(sessionId_, packetName, arg.toUtf8(), &code, &text))
        return false;  // logged by the server

    auto* p = new KELCliParam(11, packetResultType());
    MDRSetInt32(MDRFldByNum(p, 0), p, code);
    // A non-zero code still leads to a true return, since the packet did run. Callers must read
    // the code and message from the result.
    if (code != 0) {
        MDRSetText(MDRFldByNum(p, 1), p, encode(text));
    } else if (packetName == QLatin1String("FileGet")) {
        // The first semicolon divides the argument: "docs;a.txt" gives group "docs" and name
        // "a.txt".
        const int sep = arg.indexOf(QLatin1Char(';'));
        const QString group = arg.left(sep), fileName = arg.mid(sep + 1);
        QString keyLink;
        // The file's content already came back in text, so only its key is asked for here.
        srv->fileGet(group, fileName, nullptr, &keyLink);
        MDArray* file = MDACreate();
        MDAFldAdd(file, "KeyLink", 32, MDR_TEXT);
        MDAFldAdd(file, "groupName", 100, MDR_TEXT);
        MDAFldAdd(file, "name_", 100, MDR_TEXT);
        MDAFldAdd(file, "data", 0, MDR_MEMO);
        MDRData* row = MDARecNew(file);
        MDRSetText(MDRFldByNum(file, 0), row, keyLink.toLatin1());
        MDRSetText(MDRFldByNum(file, 1), row, encode(group));
        MDRSetText(MDRFldByNum(file, 2), row, encode(fileName));
        MDRSetText(MDRFldByNum(file, 3), row, encode(text));
        MDARecPost(file, row);
        // The reply is a one-row array packed into bytes and stored as a blob in field 2. The
        // packed bytes must live until MDRSetVal has run, because the variable refers to them.
        const QByteArray packed = KELArrayPack(file);
        MDADestroy(file);
        const MDRVar data = MDRVar::Blob(packed);
        MDRSetVal(MDRFldByNum(p, 2), p, &data);
    }
    // The session keeps ownership of the result. The caller gives it back through PrmFree and must
    // not delete it.
    packetResults_.append(p);
    *result = p;
    return true;
}

bool COrvCliSes::WaitResult(KELCliParam** result, int timeoutMs)
{
    Q_UNUSED(timeoutMs)
    // In-process results are ready at once.
    return result && *result;
}

// A pointer is deleted only if it is still in the list, so freeing the same result twice, or one
// of another session, ends in a warning. Null is ignored.
void COrvCliSes::PrmFree(KELCliParam* result)
{
    if (!result)
        return;
    if (packetResults_.removeOne(result))
        delete result;
    else
        qWarning("COrvCliSes: PrmFree of a result this session does not hold");
}

// ---------------------------------------------------------------- calc scripts

void COrvCliSes::recodeVar(CVar* var, bool toUtf8, int depth) const
{
    // The depth limit bounds the recursion: values nested more than 32 lists deep keep their bytes
    // unconverted.
    if (!var || depth > 32)
        return;
    if (var->type == CVAR_TEXT) {
        var->str = toUtf8 ? decode(var->str.constData(), var->str.size()).toUtf8() : encode(QString::fromUtf8(var->str));
    } else if (var->type == CVAR_LIST) {
        for (CVar& e : var->list)
            recodeVar(&e, toUtf8, depth + 1);
    }
}

bool COrvCliSes::CalcExec(const QByteArray& script, const CVar* args, CVar* result, int* status, QString* error)
{
    // Set early so that the return without a connection also leaves -1 behind.
    if (status)
        *status = -1;
    orv::OrvServer* srv = server();
    if (!connected_ || !srv) {
        if (error)
            *error = QStringLiteral("not connected");
        return false;
    }
    // The arguments are copied because recodeVar converts in place, and the caller's value must
    // keep its code page.
    CVar in;
    if (args)
        in = *args;
    recodeVar(&in, true, 0);
    CVar out;
    int st = -1;
    QString why;
    const bool ok = srv->calc(sessionId_, script, in, &out, &st, &why);
    recodeVar(&out, false, 0);
    // The result is handed over even after a failed call, so callers should go by the return
    // value.
    if (result)
        *result = out;
    if (status)
        *status = ok ? st : -1;
    if (error)
        *error = why;
    return ok;
}

// ---------------------------------------------------------------- time

QDateTime COrvCliSes::KelTimeToSesTime(double t) const
{
    return KelTime_to_DateTime(t, hasZone_ ? zoneOffset_ : -1);
}

QDateTime COrvCliSes::KelTimeToSesTime() const
{
    return KelTimeToSesTime(GetKelTime());
}

void COrvCliSes::SetTimeZoneOffset(int seconds)
{
    // A separate flag records that an offset was set, so 0 works as a real offset and is not
    // mistaken for "none".
    hasZone_ = true;
    zoneOffset_ = seconds;
}

void COrvCliSes::SetClock(double kelTime)
{
    SetKelClock(kelTime);
}

// ---------------------------------------------------------------- change messages

void COrvCliSes::serverReconnected()
{
    // Told through the event loop, like the change messages.
    QMetaObject::invokeMethod(this, [this] { emit reconnected(); }, Qt::QueuedConnection);
}

// One flush serves a burst: three events committed before the loop runs queue a single call, which
// emits three messages in their order of commit.
void COrvCliSes::changeCommitted(const orv::ChangeEvent& event)
{
    pendingChanges_.push_back(event);
    if (flushScheduled_)
        return;
    flushScheduled_ = true;
    // Delivered by the event loop, after the writing call has returned.
    QMetaObject::invokeMethod(this, [this] { flushChanges(); }, Qt::QueuedConnection);
}

void COrvCliSes::flushChanges()
{
    // Cleared before the loop, so an event arriving from a message handler can schedule a flush of
    // its own. If this loop gets to it first, that flush finds the queue empty and does nothing.
    flushScheduled_ = false;
    while (!pendingChanges_.empty()) {
        // The event is copied and removed before the signal, because a handler may add events or
        // run an event loop that enters here again.
        const orv::ChangeEvent event = pendingChanges_.front();
        pendingChanges_.pop_front();
        KELCliParam* m = buildChange(event);
        emit message(m);
        // The message lives only while the signal is being delivered, so a receiver must copy what
        // it wants to keep and cannot use a queued connection.
        delete m;
    }
}

// The caller owns the returned message and deletes it.
KELCliParam* COrvCliSes::buildChange(const orv::ChangeEvent& event)
{
    auto* m = new KELCliParam(10, changeMessageType());
    MDRSetInt32(MDRFldByNum(m, 0), m, ++messageCounter_);
    MDRSetInt32(MDRFldByNum(m, 1), m, event.code);
    MDRSetDouble(MDRFldByNum(m, 2), m, GetKelTime());
    MDRSetText(MDRFldByNum(m, 3), m, event.writerSession.toLatin1());
    const QByteArray key = event.keyLink.toLatin1();
    const MDRVar keyVar = MDRVar::Text(key);
    MDRSetVal(MDRFldByNum(m, 4), m, &keyVar);
    // A change to "Workers" written by session "s1" gives "NCI:Workers,s1".
    MDRSetText(MDRFldByNum(m, 5), m, encode(QStringLiteral("NCI:%1,%2").arg(event.table, event.writerSession)));
    MDRSetInt32(MDRFldByNum(m, 6), m, 1);
    // For code 603, or without a table definition, no row is attached and the data field is left
    // unset.
    if (event.code != 603 && event.def) {
        const orv::TableDef& def = *event.def;
        MDRType type;
        // Fields are added in the order of the table's columns, so one index serves the column,
        // field, value and mark below.
        for (const orv::Column& c : def.columns)
            type.AddFld(c.name.toUtf8().constData(), c.width, c.type);
        MDRData row;
        MDRRecFromType(&row, type);
        for (int i = 0; i < def.columns.size(); ++i) {
            const MDRField* f = MDRFldByNum(&row, i);
            const QVariant v = event.values.value(i);
            if (!v.isNull()) {
                MDRVar var;
                // Declared outside the switch because var points into these bytes until MDRSetVal
                // has stored them.
                QByteArray bytes;
                switch (def.columns.at(i).type) {
                case MDR_BOOL: var = MDRVar::Bool(v.toBool()); break;
                case MDR_BYTE:
                case MDR_INT32: var = MDRVar::Int(v.toInt()); break;
                case MDR_TIME: var = MDRVar::Time(v.toDouble()); break;
                case MDR_BLOB:
                    bytes = v.toByteArray();
                    var = MDRVar::Blob(bytes);
                    break;
                default:
                    bytes = encode(v.toString());
                    var = MDRVar::Memo(bytes);
                    break;
                }
                MDRSetVal(f, &row, &var);
            }
            // The mark is set outside the null check, so a column that was changed to NULL can
            // still be told from one that was not touched.
            MDRSetUser(f, &row, event.marks.value(i) ? 1 : 0);
        }
        // Code 601 makes the row an insert; any other code that gets this far makes it an update.
        MDRSetFlags(&row, event.code == 601 ? MDR_FLAG_INSERT : MDR_FLAG_UPDATE);
        const QByteArray packed = MDRRecPack(&row);
        const MDRVar data = MDRVar::Blob(packed);
        MDRSetVal(MDRFldByNum(m, 7), m, &data);
    }
    return m;
}
