// Demo data: a JSON document of tables, rows, users, rights and files.
#include "OrvServer.h"
#include "OrvServerPrivate.h"

#include "OrvBackend.h"
#include "OrvCalc.h"
#include "OrvServerSchema.h"

#include <kel.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QtDebug>

#include <atomic>
#include <cmath>

namespace orv {

namespace {

// A demo value for a column of that type; false with the reason when it does not fit.
bool demoValue(const Column& c, const QJsonValue& v, QVariant* out, QString* why)
{
    // Null is taken for every column type before the type is looked at. For the key column it
    // leaves an empty key, which loadDemo refuses later.
    if (v.isNull() || v.isUndefined()) {
        *out = QVariant();
        return true;
    }
    switch (c.type) {
    case 1:
        if (v.isBool()) {
            *out = v.toBool();
            return true;
        }
        // Only the numbers 0 and 1 stand for a bool; 2 is refused instead of counting as true.
        if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1)) {
            *out = v.toDouble() != 0;
            return true;
        }
        *why = QStringLiteral("expects true, false, 0 or 1");
        return false;
    case 2:
    case 5: {
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 2147483647.0) {
            *why = QStringLiteral("expects an integer");
            return false;
        }
        *out = int(d);
        return true;
    }
    case 8: {
        if (v.isDouble()) {
            *out = v.toDouble();
            return true;
        }
        // A value that is not a string becomes empty here and ends in the refusal below.
        const QString s = v.toString().trimmed();
        double base = 0;
        QString rest;
        if (s.startsWith(QLatin1String("@now"))) {
            base = GetKelTime();
            rest = s.mid(4);
        } else if (s.startsWith(QLatin1String("@today"))) {
            // Today's midnight in local time: the current time is turned into a date, its time of
            // day dropped, and the result turned back.
            const QDateTime now = KelTime_to_DateTime(GetKelTime(), -1);
            base = DateTime_To_KelTime(QDateTime(now.date(), QTime(0, 0), Qt::LocalTime));
            rest = s.mid(6);
        } else {
            *why = QStringLiteral("expects a Kel time, \"@now+N\" or \"@today+N\"");
            return false;
        }
        double offset = 0;
        if (!rest.isEmpty()) {
            bool ok = false;
            offset = rest.toDouble(&ok);
            if (!ok || !(rest.startsWith(QLatin1Char('+')) || rest.startsWith(QLatin1Char('-')))) {
                *why = QStringLiteral("has a bad offset \"%1\"").arg(rest);
                return false;
            }
        }
        *out = base + offset;
        return true;
    }
    case 11: {
        if (!v.isString()) {
            *why = QStringLiteral("expects a string");
            return false;
        }
        const QString s = v.toString();
        // The prefix chooses the reading: "base64:QUI=" gives the two bytes "AB", "QUI=" alone
        // gives its four characters as UTF-8.
        if (s.startsWith(QLatin1String("base64:")))
            *out = QByteArray::fromBase64(s.mid(7).toLatin1());
        else
            *out = s.toUtf8();
        return true;
    }
    default:
        if (!v.isString()) {
            *why = QStringLiteral("expects a string");
            return false;
        }
        // Every code page needs at least one byte a character.
        if (c.type == 9 && c.width > 0 && v.toString().size() > c.width) {
            *why = QStringLiteral("is longer than %1").arg(c.width);
            return false;
        }
        *out = v.toString();
        return true;
    }
}

}  // namespace

// ---------------------------------------------------------------- demo data

bool OrvServer::loadDemo(const QByteArray& json, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "OrvServer: demo data refused:" << why;
        return false;
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError)
        return fail(QStringLiteral("bad JSON at %1: %2").arg(pe.offset).arg(pe.errorString()));
    // Only "tables" is read here; other members of the document are passed over without a refusal.
    if (!doc.isObject() || !doc.object().value(QLatin1String("tables")).isObject())
        return fail(QStringLiteral("expected {\"tables\": {...}}"));
    if (!isOpen())
        return fail(QStringLiteral("the server is not open"));

    struct Prepared {
        const TableDef* def;
        QString keyLink;
        QStringList names;
        QVariantList values;
    };
    // Every row is checked and converted before the transaction begins, so a mistake in the last
    // row is reported with the database still untouched.
    QVector<Prepared> rows;
    const QJsonObject tables = doc.object().value(QLatin1String("tables")).toObject();
    // QJsonObject iterates by sorted key, so the order of the tables in the document does not
    // decide the order of the inserts.
    for (auto t = tables.begin(); t != tables.end(); ++t) {
        const TableDef* def = table(t.key());
        if (!def)
            return fail(QStringLiteral("\"%1\" is not a table of this server").arg(t.key()));
        if (!t.value().isArray())
            return fail(QStringLiteral("%1: expected an array of rows").arg(t.key()));
        const QJsonArray list = t.value().toArray();
        for (int n = 0; n < list.size(); ++n) {
            if (!list.at(n).isObject())
                return fail(QStringLiteral("%1[%2]: expected an object").arg(t.key()).arg(n));
            const QJsonObject obj = list.at(n).toObject();
            Prepared p{def, QString(), {}, {}};
            for (auto f = obj.begin(); f != obj.end(); ++f) {
                const int c = def->column(f.key());
                if (c < 0)
                    return fail(QStringLiteral("%1[%2]: no column \"%3\"").arg(t.key()).arg(n).arg(f.key()));
                const Column& col = def->columns.at(c);
                QVariant v;
                QString why;
                if (!demoValue(col, f.value(), &v, &why))
                    return fail(QStringLiteral("%1[%2].%3 %4").arg(t.key()).arg(n).arg(col.name, why));
                // Column 0 is the key: its value is kept apart for the DELETE and for messages,
                // and still inserted with the others.
                if (c == 0)
                    p.keyLink = v.toString();
                // The name comes from the table definition, not from the document, as it becomes
                // part of the SQL text. names and values grow together, so each placeholder meets
                // its own value.
                p.names << col.name;
                p.values << v;
            }
            if (p.keyLink.isEmpty())
                return fail(QStringLiteral("%1[%2]: no KeyLink").arg(t.key()).arg(n));
            rows << p;
        }
    }

    QSqlDatabase db = database();
    QString why;
    if (!backend_->begin(db, &why))
        return fail(why);
    QSqlQuery q(db);
    for (const Prepared& p : qAsConst(rows)) {
        // Loading again replaces the rows of the same keys.
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE KeyLink = ?").arg(p.def->name));
        // The whole row goes, so columns the document leaves out do not keep their old values. Of
        // two rows with the same key in one table, the later one wins.
        q.addBindValue(p.keyLink);
        bool ok = q.exec();
        if (ok) {
            q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(p.def->name, p.names.join(QLatin1String(", ")), placeholders(p.names.size())));
            for (const QVariant& v : p.values)
                q.addBindValue(v);
            ok = q.exec();
        }
        if (!ok) {
            // The error text is taken before finish() and the rollback, while the query still
            // holds it. One failed row undoes the whole load.
            const QString why = QStringLiteral("%1 %2: %3").arg(p.def->name, p.keyLink, q.lastError().text());
            q.finish();
            backend_->rollback(db);
            return fail(why);
        }
    }
    if (!backend_->commit(db, &why)) {
        backend_->rollback(db);
        return fail(why);
    }
    // The load calls neither dispatch() nor sendChanges(), so listeners get no change events from
    // it.
    return true;
}

}  // namespace orv
