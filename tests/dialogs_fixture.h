// The log-book module on a real server for the dialog suites: the fixture's
// department, "dispatcher" (worker W2, the opener of the open shift SO), a
// second session as another workstation, and a few writes of that workstation.
#pragma once

#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <OrvTableTool.h>
#include <PopMessageBox.h>

#include <dialogs/DialogTools.h>
#include <logbook/COrvLogBook.h>
#include <logbook/LogBookWidget.h>


#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "db_fixture.h"

namespace dialogsfixture {

// One row of another workstation; a null QVariant writes NULL.
inline bool write(COrvCliSes* ses, const char* table, int flag, const QByteArray& key,
                  std::initializer_list<QPair<const char*, QVariant>> values)
{
    // The array gets one column for KeyLink and one for each listed field, so a request built here
    // names just the fields the test wants to change.
    DialogTools::ArrayPtr a(MDACreate());
    MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
    for (const auto& v : values) {
        const QVariant& x = v.second;
        // The QVariant's type picks the column: a double becomes a time, an int a 32-bit integer,
        // a bool a boolean, and a null a text column that will hold NULL. Text and null columns
        // get a width of 100, the others 0.
        MDAFldAdd(a.get(), v.first, x.type() == QVariant::String || !x.isValid() ? 100 : 0,
                  x.type() == QVariant::Double ? MDR_TIME
                  : x.type() == QVariant::Int  ? MDR_INT32
                  : x.type() == QVariant::Bool ? MDR_BOOL
                  : x.type() == QVariant::ByteArray ? MDR_MEMO
                                               : MDR_TEXT);
    }
    MDRData* r = DialogTools::newChangeRow(a.get(), flag);
    MDRSetText(MDRFldByName(r, "KeyLink"), r, key);
    // Only an insert marks the key as a field set by the user. For the other flags the key just
    // names the row to act on.
    if (flag == MDR_FLAG_INSERT)
        MDRSetUser(MDRFldByName(r, "KeyLink"), r, 1);
    // This pass has to tell the types apart as the first one did, since each writer stores into
    // the column made there. Null is tested first: it matches no type below and would otherwise be
    // written as an empty text.
    for (const auto& v : values) {
        const QVariant& x = v.second;
        if (!x.isValid())
            DialogTools::writeNull(r, v.first);
        else if (x.type() == QVariant::Double)
            DialogTools::writeTime(r, v.first, x.toDouble());
        else if (x.type() == QVariant::Int)
            DialogTools::writeInt(r, v.first, x.toInt());
        else if (x.type() == QVariant::Bool)
            DialogTools::writeBool(r, v.first, x.toBool());
        else
            DialogTools::writeText(r, v.first, x.toString().toUtf8());
    }
    DialogTools::postRow(a.get(), r);
    // The result of the send goes back to the caller, so a test that relies on the row should
    // check it.
    return ses->SqlUpdate(QString::fromLatin1(table), a.get(), true, nullptr);
}

// A value of a server row, read back through a session.
inline QVariant serverValue(COrvCliSes* ses, const char* table, const char* key, const char* field)
{
    // The table name becomes part of the statement, since a placeholder can stand only for a
    // value; the key is bound.
    DialogTools::ArrayPtr a(ses->SqlRequest(QStringLiteral("SELECT * FROM %1 WHERE KeyLink = ?").arg(table).toUtf8(),
                                            {QString::fromLatin1(key)}));
    // A failed request, a missing row, an unknown field and a stored NULL all come back as the
    // same invalid QVariant. A test that must tell them apart can ask serverCount() as well.
    if (!a || MDARecCount(a.get()) != 1)
        return QVariant();
    const MDRData* row = MDARec(a.get(), 0, 0);
    const MDRField* f = MDRFldByName(a.get(), field);
    if (!f || MDRIsNull(f, row))
        return QVariant();
    if (f->type == MDR_TIME)
        return MDRGetAsDouble(f, row);
    // Booleans come back as an int too, so compare them with an int.
    if (f->type == MDR_INT32 || f->type == MDR_BOOL)
        return MDRGetAsInt32(f, row);
    return QString::fromUtf8(MDRGetBytes(f, row));
}

// The argument is everything after FROM, so it starts with the table name, as in "LogbookRecords
// WHERE status = 0". A failed request gives -1, which keeps it apart from 0 rows.
inline int serverCount(COrvCliSes* ses, const QString& where)
{
    DialogTools::ArrayPtr a(ses->SqlRequest(QStringLiteral("SELECT * FROM %1").arg(where).toUtf8()));
    return a ? MDARecCount(a.get()) : -1;
}

// Call start() once and check its result before using the accessors: after a failure some of the
// pointers are still null.
struct Module {
    QTemporaryDir dir;
    std::unique_ptr<orv::OrvServer> server;
    std::unique_ptr<COrvCliSes> ses, other;
    std::unique_ptr<COrvCliApp> app;
    std::unique_ptr<COrvLogBook> book;

    // before: writes of the other workstation made before the module starts.
    bool start(const QByteArray& data, const std::function<void(COrvCliSes*)>& before = {},
               const QString& codePage = QStringLiteral("UTF-8"))
    {
        SetOrvHostLogSink([](const QString&) {});
        server = std::make_unique<orv::OrvServer>();
        const QString location = testdb::fresh(dir, QStringLiteral("dialogs.sqlite"));
        if (location.isEmpty() || !server->open(location))
            return false;
        QString error;
        if (!server->loadDemo(data, &error))
            return false;
        // The other workstation writes before the module's own session exists, so the module meets
        // those rows in its first load and not as change messages.
        other = std::make_unique<COrvCliSes>(server.get(), "dispatcher");
        if (before)
            before(other.get());
        ses = std::make_unique<COrvCliSes>(server.get(), "dispatcher", codePage);
        app = std::make_unique<COrvCliApp>(ses.get());
        book = std::make_unique<COrvLogBook>(app.get());
        if (!book->ModuleStart())
            return false;
        // Connected after ModuleStart(), so the book handles messages only once it has started.
        QObject::connect(ses.get(), &COrvCliSes::message, book.get(), &COrvLogBook::MessageData);
        deliver();
        return true;
    }
    ~Module()
    {
        // The reverse of the order in start(): each object was given a raw pointer to the one
        // before it. The directory is a member and goes after this body, when the server has
        // already let go of its file.
        book.reset();
        app.reset();
        ses.reset();
        other.reset();
        server.reset();
    }

    LogBookWidget* home() const { return book->form()->homeLogbook; }
    void deliver()
    {
        // Two passes, because handling a message in the first may queue further events.
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
    CPopMessageBox* box() const { return home()->messageBox(); }
    // Clicks the box's button of that role (QDialogButtonBox::YesRole, NoRole, AcceptRole).
    bool answer(QDialogButtonBox::ButtonRole role)
    {
        // Takes the first button of the role. True means that it was found and sent a click, not
        // that the click had an effect.
        for (QAbstractButton* b : box()->buttonBox()->buttons())
            if (box()->buttonBox()->buttonRole(b) == role) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        return false;
    }
    // The SqlUpdate and block calls recorded, as "table:rows" and "BlockBeg"/"BlockEnd".
    QStringList writes() const
    {
        // Requests of both sessions are listed in the order recorded, so a block shows as
        // "BlockBeg", "LogbookRecords:2", "BlockEnd". Other kinds, such as reads, are left out.
        QStringList out;
        for (const auto& r : server->requests()) {
            if (r.kind == "SqlUpdate")
                out << QStringLiteral("%1:%2").arg(r.table).arg(r.rows.size());
            else if (r.kind == "BlockBeg" || r.kind == "BlockEnd")
                out << r.kind;
        }
        return out;
    }
    // Not filtered by session: writes made through other are included.
    QVector<orv::ObservedRequest> updates(const QString& table) const
    {
        QVector<orv::ObservedRequest> out;
        for (const auto& r : server->requests())
            if (r.kind == "SqlUpdate" && r.table == table)
                out << r;
        return out;
    }
};

template <class W>
W* child(QObject* parent, const char* name)
{
    // The search covers all descendants, not just direct children. A missing name gives a warning
    // and a null pointer, which the caller has to expect.
    W* w = parent->findChild<W*>(QLatin1String(name));
    if (!w)
        qWarning("no child %s", name);
    return w;
}

}  // namespace dialogsfixture
