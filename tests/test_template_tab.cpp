// The template tabs on a real server: deletion blocks, copy and paste, drag
// and drop and the move blocks, the life of pending edits and their saving,
// notifications from this and another workstation, the property panes and the
// search.
#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <PopMessageBox.h>
#include <TemplateEditor.h>

#include <templates/COrvTemplateEditor.h>
#include <templates/TemplateRows.h>
#include <templates/TemplateTab.h>
#include <templates/TemplatesEditSourceModel.h>
#include <templates/TemplatesProxyModel.h>

#include <HtmlParser.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextCodec>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include "template_tab_fixture.h"

namespace {

using TemplateRows::value;

using templatetabfixture::deliver;
using templatetabfixture::Editor;

// Looks among the categories first and then among the templates, so the tests can name either kind
// by key alone. Null means that the tab has no server row with this key; pending rows in the edit
// tables are not searched.
MDRData* serverRow(TemplateTab* tab, const char* key)
{
    MDRData* row = tab->recordByKeyLink(tab->catsTemplateTable(), key);
    return row ? row : tab->recordByKeyLink(tab->templatesTable(), key);
}

// The tree view shows the proxy model, while records are known to the source model, so an index
// has to pass through mapFromSource() before the view can use it.
QModelIndex viewIndex(TemplateTab* tab, const MDRData* row)
{
    return tab->proxyModel()->mapFromSource(tab->sourceModel()->indexByRecord(row));
}

// Makes the item current as a click in the tree does.
bool select(TemplateTab* tab, const char* key)
{
    const QModelIndex index = viewIndex(tab, serverRow(tab, key));
    tab->form()->templatesTree->setCurrentIndex(index);
    // For an unknown key the index check prevents two null records from comparing equal. The
    // result tells only about the moment of the call: when the tab refuses to leave an item, the
    // way back happens in a later deliver(), so select() still returns true there.
    return index.isValid() && tab->currentRecord() == serverRow(tab, key);
}

// Decodes as UTF-8, which fits the default session of the Editor fixture. Tests with a
// Windows-1251 session decode the raw value with their own codec instead.
QString text(const MDRData* row, const char* field) { return QString::fromUtf8(value(row, field)); }

// The key of the parent item of a row in the tree; "" for a root.
QString parentKey(TemplateTab* tab, const MDRData* row)
{
    const QModelIndex index = tab->sourceModel()->indexByRecord(row);
    // Tells a row that the tree does not show from a root item, whose invalid parent index yields
    // an empty string below.
    if (!index.isValid())
        return QStringLiteral("<none>");
    return index.parent().data(Qt::UserRole).toString();
}

// Requests as "BlockBeg", "Table flag:key,...", "BlockEnd".
QStringList requests(orv::OrvServer* server)
{
    // Keeps the order of sending, because the tests check what goes before what inside a block.
    // Flag 1 is written as I, 2 as U and the rest as D, so a deletion of two templates reads
    // "LogbookTemplates D:T3,D:T4". Requests of other kinds are left out.
    QStringList out;
    for (const orv::ObservedRequest& r : server->requests()) {
        if (r.kind == QLatin1String("SqlUpdate")) {
            QStringList rows;
            for (const orv::ObservedRow& row : r.rows)
                rows << QStringLiteral("%1:%2").arg(row.flag == 1 ? "I" : row.flag == 2 ? "U" : "D", row.keyLink);
            out << r.table + QLatin1Char(' ') + rows.join(QLatin1Char(','));
        } else if (r.kind.startsWith(QLatin1String("Block"))) {
            out << r.kind;
        }
    }
    return out;
}

// Searches backwards for the newest non-empty update of the table and returns its last row, or
// null. The row is a heap copy, since the request list is local to this function; the caller owns
// it and the tests hold it in a unique_ptr. For a move this yields the insert half, which is sent
// after the delete half.
const orv::ObservedRow* lastRow(orv::OrvServer* server, const char* table)
{
    const QVector<orv::ObservedRequest> all = server->requests();
    for (int i = all.size() - 1; i >= 0; --i)
        if (all[i].kind == QLatin1String("SqlUpdate") && all[i].table == QLatin1String(table) && !all[i].rows.isEmpty())
            return new orv::ObservedRow(all[i].rows.last());
    return nullptr;
}

// Null when there is no box or no such button. The tests click the result directly, so a box has
// to be raised first.
QAbstractButton* button(TemplateTab* tab, const char* name)
{
    return tab->messageBox() ? tab->messageBox()->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
}

// An empty string stands for "no box on screen": a hidden box that still holds its last text
// counts as none. The tests rely on this to check that nothing was reported.
QString boxText(TemplateTab* tab)
{
    CPopMessageBox* box = tab->messageBox();
    return box && box->isVisible() ? box->text() : QString();
}

// Counts the edit copies of both kinds. A row that has been sent stays counted until its
// notification arrives, so zero is expected only after deliver() or a cancel. The halves of a move
// live in tables of their own and are not included.
int pendingRows(TemplateTab* tab)
{
    return MDARecCount(tab->catsTemplateEditTable()->array) + MDARecCount(tab->templatesEditTable()->array);
}

// Hands the stored bytes to HtmlParser without converting them, so property values come back in
// the code page of the session that owns the row.
std::string htmlOf(const MDRData* row) { return value(row, "html").toStdString(); }

}  // namespace

class TestTemplateTab : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Replaced for each test run by init() and released by cleanup(). The Editor objects are
    // locals of the test functions, so they are gone before the server is.
    std::unique_ptr<orv::OrvServer> server_;

    // Another workstation's change.
    bool write(const char* table, int flag, const QByteArray& key, const QList<QPair<const char*, QVariant>>& values)
    {
        // The open editors do not react inside this call; a test has to run deliver() before it
        // looks at their rows.
        return templatetabfixture::writeElsewhere(server_.get(), table, flag, key, values);
    }

private slots:
    void init()
    {
        SetOrvHostLogSink([](const QString&) {});
        // The clipboard belongs to the whole application, so a key copied by an earlier test could
        // otherwise still be pasted here.
        QApplication::clipboard()->clear();
        server_ = std::make_unique<orv::OrvServer>();
        // QtTest calls init() for every data row, but the name holds only the function. The rows
        // of one function therefore open the same file and depend on loadDemo() to bring the
        // fixture back: deletion() removes T1 in one row and needs it again in the next.
        QVERIFY(server_->open(dir_.filePath(QStringLiteral("tab-%1.sqlite").arg(QTest::currentTestFunction()))));
        QString error;
        QVERIFY2(server_->loadDemo(templatetabfixture::fixture(), &error), qPrintable(error));
    }
    void cleanup() { server_.reset(); }

    void deletion_data();
    void deletion();
    void copyThenPasteTwice();
    void dragPayload();
    void dropRules_data();
    void dropRules();
    void moveBlocks();
    void pendingEditLifeCycle();
    void validation_data();
    void validation();
    void failedBlockIsKept();
    void notifications();
    void racesWithAnotherWorkstation_data();
    void racesWithAnotherWorkstation();
    void repeatedInsertIsShownOnce();
    void propertyPanes();
    void search();
    void keysAndMenu();
    void codePageOfTheSession();
    void textTheCodePageCannotHold();
    void storedNameTooLongForThisCodePage();
};

void TestTemplateTab::deletion_data()
{
    // 0 is the public tab; any other value leads to the department tab in deletion().
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<QStringList>("sent");
    // The contents go before what holds them: the templates first, then the inner category DEPS,
    // then DEPC itself. The question counts the same rows, so the two categories include the
    // selected one.
    QTest::newRow("category with its subtree")
        << 2 << "DEPC"
        << "Категория не пуста, удалится также содержимой этой категории.\nБудет удалено категорий: 2, шаблонов: 3.\n"
           "Удалить категорию?"
        << false
        << QStringList{"BlockBeg", "LogbookTemplates D:T3,D:T4,D:T5", "LogbookCatsTemplate D:DEPS,D:DEPC", "BlockEnd"};
    QTest::newRow("empty category") << 0 << "PUBE" << "Удалить категорию?" << false
                                    << QStringList{"BlockBeg", "LogbookCatsTemplate D:PUBE", "BlockEnd"};
    QTest::newRow("template") << 0 << "T1" << "Удалить шаблон?" << false
                              << QStringList{"BlockBeg", "LogbookTemplates D:T1", "BlockEnd"};
    QTest::newRow("failed block") << 0 << "T1" << "Удалить шаблон?" << true
                                  << QStringList{"BlockBeg", "LogbookTemplates D:T1", "BlockEnd"};
}

// Asks, moves the selection away, answers yes and compares the block that was sent. With a failing
// server the same block is expected, but the error box appears and the row stays.
void TestTemplateTab::deletion()
{
    QFETCH(int, tab);
    QFETCH(QString, key);
    QFETCH(QString, question);
    QFETCH(bool, fail);
    QFETCH(QStringList, sent);
    Editor e(server_.get(), "admin");
    QVERIFY(e.started);
    TemplateTab* t = tab == 0 ? e.pub() : e.deps();
    QVERIFY(select(t, key.toUtf8().constData()));
    t->deleteSelected();
    QCOMPARE(boxText(t), question);
    // The answer acts on the item asked about, even when the selection moved meanwhile.
    QVERIFY(select(t, tab == 0 ? "PUB" : "DEPS"));
    server_->setRecording(true);
    // Armed only after the question is on screen, so the failure hits the deletion block and not
    // an earlier request.
    if (fail)
        server_->failNext(1);
    button(t, "yesButton")->click();
    server_->setRecording(false);
    QCOMPARE(requests(server_.get()), sent);
    deliver();
    if (fail) {
        QCOMPARE(boxText(t), QString("<center>При изменения данных возникла ошибка.\nДанные не были изменены!</center>"));
        QVERIFY(serverRow(t, "T1"));
        return;
    }
    // Takes the keys out of the expected requests: section() drops the table name, so
    // "LogbookTemplates D:T3,D:T4" leaves "D:T3" and "D:T4", and mid(2) cuts the flag. "BlockBeg"
    // and "BlockEnd" have no second part and give no items.
    for (const QString& part : sent)
        for (const QString& item : part.section(' ', 1).split(',', Qt::SkipEmptyParts))
            QVERIFY2(!serverRow(t, item.mid(2).toUtf8().constData()), qPrintable(item));
    QCOMPARE(pendingRows(t), 0);
}

void TestTemplateTab::copyThenPasteTwice()
{
    Editor e(server_.get(), "admin");
    QVERIFY(select(e.pub(), "T2"));
    e.pub()->copyItem();
    // Only the key is put on the clipboard, under a format of its own. The name and html checked
    // below come from the template row, not from the clipboard.
    QCOMPARE(QApplication::clipboard()->mimeData()->data("logbook_template"), QByteArray("T2"));
    // Onto a template: into its category, as its last child, named like the source.
    QVERIFY(select(e.deps(), "T5"));
    QVERIFY(e.deps()->isCanPaste());
    e.deps()->pasteItem();
    QCOMPARE(MDARecCount(e.deps()->templatesEditTable()->array), 1);
    MDRData* copy = MDARec(e.deps()->templatesEditTable()->array, 0, 0);
    QCOMPARE(text(copy, "nameLoc"), QString("Отключение"));
    QCOMPARE(value(copy, "html"), value(serverRow(e.pub(), "T2"), "html"));
    QCOMPARE(text(copy, "CategoryKey"), QString("DEPC"));
    // The copy needs a key of its own: inserted under T2 it would clash with its source.
    QVERIFY(text(copy, "KeyLink") != "T2");
    // The pasted item becomes current at once, so leaving it or saving acts on the copy.
    QCOMPARE(e.deps()->currentRecord(), copy);
    const QModelIndex source = e.deps()->sourceModel()->indexByRecord(copy);
    QCOMPARE(source.row(), e.deps()->sourceModel()->rowCount(source.parent()) - 1);
    // The clipboard was emptied: the second paste does nothing.
    e.deps()->pasteItem();
    QCOMPARE(MDARecCount(e.deps()->templatesEditTable()->array), 1);
    QVERIFY(e.module->IsEdit());

    // The pasted copy is saved with the host's save and comes back selected.
    server_->setRecording(true);
    e.module->ModDataEditPost();
    server_->setRecording(false);
    // Editing ends as soon as the block is accepted, before the notification arrives. The edit row
    // itself disappears only with the deliver() below.
    QVERIFY(!e.module->IsEdit());
    deliver();
    QCOMPARE(pendingRows(e.deps()), 0);
    MDRData* saved = e.deps()->currentRecord();
    // The selection has passed from the edit copy to the row in the server table. Holding on to
    // the edit copy would leave the tab with a record that no longer exists.
    QVERIFY(e.deps()->isContains(e.deps()->templatesTable(), saved));
    QCOMPARE(text(saved, "nameLoc"), QString("Отключение"));
}

void TestTemplateTab::dragPayload()
{
    Editor e(server_.get(), "admin");
    TemplatesEditSourceModel* model = e.pub()->sourceModel();
    QCOMPARE(model->mimeTypes(), QStringList({"application/category/KeyLink", "application/template/KeyLink"}));
    QCOMPARE(model->supportedDropActions(), Qt::MoveAction);
    // One category and one template, in this order: the category decides the format, and the
    // template in second place is ignored.
    const QModelIndexList two = {model->indexByRecord(serverRow(e.pub(), "PUB2")),
                                 model->indexByRecord(serverRow(e.pub(), "T1"))};
    std::unique_ptr<QMimeData> data(model->mimeData(two));
    // Only the first index counts; a QString in a QDataStream, big-endian UTF-16.
    QCOMPARE(data->formats(), QStringList({"application/category/KeyLink"}));
    // Four bytes of length, 8, and then four characters of two bytes each make 12. The size is
    // passed because the literal contains zero bytes. It is split before "B" and "2" since these
    // are hex digits and would otherwise be read as part of the \x00 escape.
    QCOMPARE(data->data("application/category/KeyLink"), QByteArray("\x00\x00\x00\x08\x00P\x00U\x00" "B\x00" "2", 12));
    // mimeData() leaves the object to the caller, so reset() frees the previous one.
    data.reset(model->mimeData({two[1]}));
    QCOMPARE(data->formats(), QStringList({"application/template/KeyLink"}));

    // A pending item carries the drag flag but no payload.
    QVERIFY(select(e.pub(), "PUB"));
    e.pub()->createFolder();
    // The edit table was empty before, so the new category is its row 0.
    MDRData* pending = MDARec(e.pub()->catsTemplateEditTable()->array, 0, 0);
    data.reset(model->mimeData({model->indexByRecord(pending)}));
    QVERIFY(data->formats().isEmpty());
}

void TestTemplateTab::dropRules_data()
{
    // 0 public, 1 organisation types, 2 departments.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");  // "" the empty area
    QTest::addColumn<bool>("accepted");
    // For categories a drop is refused when it would make a cycle or change nothing. PUB2 lies in
    // PUB, so PUB cannot go into PUB2, PUB2 is already in PUB, and PUB, being a top category, is
    // already where the empty area would put it.
    QTest::newRow("public: category onto a category") << 0 << "PUB2" << "PUBE" << true;
    QTest::newRow("public: sub-category onto the empty area") << 0 << "PUB2" << "" << true;
    QTest::newRow("public: top category onto the empty area") << 0 << "PUB" << "" << false;
    QTest::newRow("public: category into its own subtree") << 0 << "PUB" << "PUB2" << false;
    QTest::newRow("public: category onto itself") << 0 << "PUB" << "PUB" << false;
    QTest::newRow("public: category onto its own parent") << 0 << "PUB2" << "PUB" << false;
    // A template has to lie in a category, and in a different one than now. The empty area, an
    // organisation type and a department are therefore no targets for it.
    QTest::newRow("public: template onto a category") << 0 << "T1" << "PUB2" << true;
    QTest::newRow("public: template onto its own category") << 0 << "T1" << "PUB" << false;
    QTest::newRow("public: template onto the empty area") << 0 << "T1" << "" << false;
    QTest::newRow("public: category onto a template") << 0 << "PUB2" << "T1" << false;
    QTest::newRow("orgs: category onto another type") << 1 << "ORGC" << "OT2" << true;
    QTest::newRow("orgs: category onto its own type") << 1 << "ORGC" << "OT1" << false;
    QTest::newRow("orgs: template onto a type") << 1 << "TORG" << "OT2" << false;
    QTest::newRow("orgs: template onto its own category") << 1 << "TORG" << "ORGC" << false;
    // DEPS lies in DEPC, so dropping it on the department makes it a top category, which is a real
    // move. DEPC already lies directly under DEP1, and the same drop would change nothing.
    QTest::newRow("deps: sub-category onto its department") << 2 << "DEPS" << "DEP1" << true;
    QTest::newRow("deps: top category onto its own department") << 2 << "DEPC" << "DEP1" << false;
    QTest::newRow("deps: template onto another category") << 2 << "T5" << "DEPS" << true;
    // Dragged from another window's public tree: not an item of this tree.
    QTest::newRow("deps: a public template from elsewhere") << 2 << "public:T1" << "DEPS" << false;
    QTest::newRow("deps: a public category from elsewhere") << 2 << "public:PUB2" << "DEP1" << false;
}

void TestTemplateTab::dropRules()
{
    QFETCH(int, tab);
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(bool, accepted);
    Editor e(server_.get(), "admin");
    TemplateTab* t = tab == 0 ? e.pub() : tab == 1 ? e.orgs() : e.deps();
    TemplatesEditSourceModel* model = t->sourceModel();
    // The prefix "public:" takes the payload from the public tab while the drop is still tried on
    // t. It is cut off before the key is looked up.
    TemplateTab* from = dragged.startsWith("public:") ? e.pub() : t;
    dragged.remove("public:");
    TemplatesEditSourceModel* source = from->sourceModel();
    std::unique_ptr<QMimeData> data(source->mimeData({source->indexByRecord(serverRow(from, dragged.toUtf8().constData()))}));
    QVERIFY(!data->formats().isEmpty());
    // Left invalid for an empty target, which is how the model is told of a drop on the empty
    // area.
    QModelIndex parent;
    if (!target.isEmpty()) {
        MDRData* row = serverRow(t, target.toUtf8().constData());
        // Organisation types and departments are neither categories nor templates, so serverRow()
        // does not find them and the model is asked for the group row.
        if (!row)
            row = model->groupRowByKey(target.toUtf8());
        parent = model->indexByRecord(row);
        // Without this check an unknown target would silently turn into the empty area, and the
        // row would test a different rule.
        QVERIFY(parent.isValid());
    }
    // Row and column -1 mean a drop on the parent item itself, not between two of its children.
    QCOMPARE(model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, parent), accepted);
    // Copying is refused for every row of the table, including those where the move is accepted.
    QVERIFY(!model->canDropMimeData(data.get(), Qt::CopyAction, -1, -1, parent));
}

void TestTemplateTab::moveBlocks()
{
    Editor e(server_.get(), "admin");
    TemplateTab* t = e.pub();
    TemplatesEditSourceModel* model = t->sourceModel();
    // Makes the payload from the tab's own model, as a drag within the tree does, and asks
    // canDropMimeData() before dropping, in the order a view follows. The last step sends the move
    // to the server; the tree shows it only after deliver().
    auto drop = [&](TemplateTab* tab, const char* key, QModelIndex target) {
        TemplatesEditSourceModel* m = tab->sourceModel();
        std::unique_ptr<QMimeData> data(m->mimeData({m->indexByRecord(serverRow(tab, key))}));
        QVERIFY(m->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, target));
        QVERIFY(m->dropMimeData(data.get(), Qt::MoveAction, -1, -1, target));
    };
    server_->setRecording(true);
    drop(t, "PUB2", model->indexByRecord(serverRow(t, "PUBE")));
    // A second move before the first is confirmed sends its own insert half only.
    drop(t, "T1", model->indexByRecord(serverRow(t, "PUBE")));
    server_->setRecording(false);
    // Each move is a block of its own: the row is deleted and inserted again under the same key.
    // The block keeps the halves together, so the item is not lost when one of them fails.
    QCOMPARE(requests(server_.get()),
             QStringList({"BlockBeg", "LogbookCatsTemplate D:PUB2", "LogbookCatsTemplate I:PUB2", "BlockEnd", "BlockBeg",
                          "LogbookTemplates D:T1", "LogbookTemplates I:T1", "BlockEnd"}));
    const std::unique_ptr<const orv::ObservedRow> half(lastRow(server_.get(), "LogbookCatsTemplate"));
    // The insert half creates the row anew, so it carries the name and all three parent keys, not
    // only the changed one. Exactly one parent key is set here; the two others are marked and
    // NULL.
    QCOMPARE(half->marked, QStringList({"KeyLink", "ParentKey", "OrgTypeKey", "DepartmentKey", "nameLoc"}));
    QCOMPARE(half->values.value("ParentKey").toString(), QString("PUBE"));
    QVERIFY(half->values.value("OrgTypeKey").isNull() && half->values.value("DepartmentKey").isNull());
    QCOMPARE(half->values.value("nameLoc").toString(), QString("Переключения"));
    deliver();
    QCOMPARE(parentKey(t, serverRow(t, "PUB2")), QString("PUBE"));
    QCOMPARE(parentKey(t, serverRow(t, "T2")), QString("PUB2"));  // the subtree came along
    QCOMPARE(parentKey(t, serverRow(t, "T1")), QString("PUBE"));
    QCOMPARE(t->currentRecord(), serverRow(t, "T1"));  // the moved item is selected
    // The halves wait in the move tables until the notification confirms them. A half left behind
    // would be taken for a move still under way.
    QCOMPARE(MDARecCount(t->catsTemplateMoveTable()->array) + MDARecCount(t->templatesMoveTable()->array), 0);

    // The sub-category becomes a top category again on the empty area.
    drop(t, "PUB2", QModelIndex());
    deliver();
    QCOMPARE(parentKey(t, serverRow(t, "PUB2")), QString(""));

    // Onto another organisation type: that one key set, the others NULL.
    server_->setRecording(true);
    drop(e.orgs(), "ORGC", e.orgs()->sourceModel()->indexByRecord(e.orgs()->sourceModel()->groupRowByKey("OT2")));
    server_->setRecording(false);
    // lastRow() takes the newest insert half, so the moves recorded earlier do not matter.
    const std::unique_ptr<const orv::ObservedRow> org(lastRow(server_.get(), "LogbookCatsTemplate"));
    QCOMPARE(org->values.value("OrgTypeKey").toString(), QString("OT2"));
    QVERIFY(org->values.value("ParentKey").isNull() && org->values.value("DepartmentKey").isNull());

    // A failed move block shows the error and keeps no half.
    server_->failNext(1);
    drop(t, "T1", model->indexByRecord(serverRow(t, "PUB")));
    QCOMPARE(boxText(t), QString("<center>При изменения данных возникла ошибка.\nДанные не были изменены!</center>"));
    QCOMPARE(MDARecCount(t->templatesMoveTable()->array), 0);

    // Pending edits refuse a drop instead of losing them.
    QVERIFY(select(t, "T1"));
    t->templateNameEditor()->setText("Изменено");
    server_->clearRequests();
    server_->setRecording(true);
    TemplatesEditSourceModel* m = t->sourceModel();
    std::unique_ptr<QMimeData> data(m->mimeData({m->indexByRecord(serverRow(t, "T1"))}));
    // T1 was moved to PUBE above and the failed block left it there, so PUB would be a valid new
    // parent. It is the pending name alone that holds the move back: nothing is sent and the edit
    // is still there.
    m->dropMimeData(data.get(), Qt::MoveAction, -1, -1, m->indexByRecord(serverRow(t, "PUB")));
    server_->setRecording(false);
    QCOMPARE(requests(server_.get()), QStringList());
    QCOMPARE(pendingRows(t), 1);
}

void TestTemplateTab::pendingEditLifeCycle()
{
    Editor e(server_.get(), "admin");
    TemplateTab* t = e.pub();
    e.module->form()->templatesTabWidget->setCurrentWidget(t);
    QVERIFY(select(t, "PUB"));
    QCOMPARE(t->categoryNameEditor()->text(), QString("Общие"));
    t->categoryNameEditor()->setText("Общие шаблоны");
    t->categoryNameEditor()->setText("Общие записи");
    // Two renames, one update copy; the module is editing and holds the other tabs.
    QCOMPARE(MDARecCount(t->catsTemplateEditTable()->array), 1);
    QVERIFY(e.module->IsEdit());
    QVERIFY(e.module->saveButton()->isEnabled());
    QVERIFY(!e.deps()->isEnabled());
    // While an edit is pending the tree accepts no new items from these actions and no deletion.
    QVERIFY(!t->isRootCreatable() && !t->isFolderCreatable() && !t->isItemDeletable());

    // Cancel: the server's name again.
    e.module->cancelButton()->click();
    QCOMPARE(pendingRows(t), 0);
    QCOMPARE(t->categoryNameEditor()->text(), QString("Общие"));
    QVERIFY(!e.module->IsEdit());
    QVERIFY(e.deps()->isEnabled());

    // Rename and leave the item: saved, the update carries nameLoc only.
    t->categoryNameEditor()->setText("Общие записи");
    server_->setRecording(true);
    // Moving to another item saves the one being left, with no explicit call. Many tests below use
    // select() in this way to trigger a save.
    QVERIFY(select(t, "PUBE"));
    server_->setRecording(false);
    QCOMPARE(requests(server_.get()), QStringList({"BlockBeg", "LogbookCatsTemplate U:PUB", "BlockEnd"}));
    const std::unique_ptr<const orv::ObservedRow> update(lastRow(server_.get(), "LogbookCatsTemplate"));
    // Only the changed field is marked, so saving a name does not overwrite what another
    // workstation has written to other fields.
    QCOMPARE(update->marked, QStringList({"nameLoc"}));
    // Sent and waiting for its notification: not unsaved, and not sent again.
    QVERIFY(!t->isExistUnsaved());
    QVERIFY(!e.module->IsEdit());
    server_->clearRequests();
    server_->setRecording(true);
    // True means that nothing stands in the way of going on, not that something was sent: the row
    // is still in the edit table, but already on its way.
    QVERIFY(t->applyChanges());
    server_->setRecording(false);
    QCOMPARE(requests(server_.get()), QStringList());
    deliver();
    QCOMPARE(pendingRows(t), 0);
    QCOMPARE(text(serverRow(t, "PUB"), "nameLoc"), QString("Общие записи"));

    // A new category and a new template inside it go in one block, the category first.
    QVERIFY(select(t, "PUBE"));
    t->createFolder();
    MDRData* cat = MDARec(t->catsTemplateEditTable()->array, 0, 0);
    // Taken now because the edit row is gone after the notification, while the key is still needed
    // to find the saved category.
    const QByteArray catKey = value(cat, "KeyLink");
    QCOMPARE(text(cat, "nameLoc"), QString("Новая подкатегория"));
    QCOMPARE(text(cat, "ParentKey"), QString("PUBE"));
    // Written straight into the edit table, so that a new category and a template inside it are
    // pending together. The template refers to the category by a key that the server does not know
    // yet, which is why the category has to be sent first.
    MDRData* tmpl = TemplateRows::create(t->templatesEditTable()->array, MDR_FLAG_INSERT);
    TemplateRows::set(tmpl, "KeyLink", "NEWTEMPLATE", true);
    TemplateRows::set(tmpl, "CategoryKey", value(cat, "KeyLink"), true);
    TemplateRows::set(tmpl, "nameLoc", "Вложенный", true);
    TemplateRows::set(tmpl, "html", "<p>текст</p>", true);
    MDARecPost(t->templatesEditTable()->array, tmpl);
    server_->clearRequests();
    server_->setRecording(true);
    QVERIFY(t->applyChanges());
    server_->setRecording(false);
    QCOMPARE(requests(server_.get()),
             QStringList({"BlockBeg", "LogbookCatsTemplate I:" + QString::fromLatin1(catKey), "LogbookTemplates I:NEWTEMPLATE",
                          "BlockEnd"}));
    deliver();
    QCOMPARE(pendingRows(t), 0);
    QCOMPARE(parentKey(t, serverRow(t, catKey.constData())), QString("PUBE"));
    QCOMPARE(parentKey(t, serverRow(t, "NEWTEMPLATE")), QString::fromLatin1(catKey));

    // Saved and changed again before the notification: the own notification is no news.
    QVERIFY(select(t, "T1"));
    t->templateNameEditor()->setText("Запись раз");
    QVERIFY(t->applyChanges());
    t->templateNameEditor()->setText("Запись два");
    // Brings the notification of the first save while the second name is still unsent. The server
    // row has to take "Запись раз", but the edit copy must be neither replaced nor treated as
    // confirmed, or the second name would be lost.
    deliver();
    QCOMPARE(boxText(t), QString());
    QCOMPARE(pendingRows(t), 1);
    QCOMPARE(t->templateNameEditor()->text(), QString("Запись два"));
    QCOMPARE(text(serverRow(t, "T1"), "nameLoc"), QString("Запись раз"));
    t->cancelChanges();

    // A viewer's save does nothing.
    Editor viewer(server_.get(), "viewer");
    // True again: a user without the right to edit has nothing to save and must not be kept from
    // leaving.
    QVERIFY(viewer.pub()->applyChanges());
}

void TestTemplateTab::validation_data()
{
    // An empty message marks the rows that are accepted and sent.
    QTest::addColumn<bool>("category");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("message");
    QTest::newRow("category without name") << true << "" << QByteArray() << "Название категории не может быть пустым!";
    // The limit counts bytes, not characters: this Cyrillic letter takes two bytes in UTF-8, so 51
    // of them make 102.
    QTest::newRow("category name over the width")
        << true << QString(51, QChar(0x0416)) << QByteArray()
        << "Название категории слишком длинное: допустимо 100 байт, в нём 102!";
    QTest::newRow("template without name") << false << "" << QByteArray("<p>x</p>")
                                           << "Название шаблона не может быть пустым!";
    QTest::newRow("template without text") << false << "Шаблон" << QByteArray() << "Шаблон не может быть пустым!";
    QTest::newRow("template of blanks") << false << "Шаблон" << QByteArray("   ") << "Шаблон не может быть пустым!";
    // The html is far from empty, but what it shows is: no-break spaces, a tab written as an
    // entity and empty paragraphs count as blanks, and the property comment is not text.
    QTest::newRow("template of markup, properties and blanks")
        << false << "Шаблон" << QByteArray("<!--orv-props:time_exec=1--><p>&nbsp; &#9;</p><p><b> </b></p><p></p>")
        << "Шаблон не может быть пустым!";
    // A parameter link counts as content even without a caption, so this html passes while blank
    // markup does not.
    QTest::newRow("template of one parameter") << false << "Шаблон"
                                               << QByteArray("<p><a href=\"orv-param:name=text\"></a></p>") << "";
    QTest::newRow("template of one letter") << false << "Шаблон" << QByteArray("<p>&nbsp;<i>ж</i></p>") << "";
}

// Creates a new item in DEPC, gives it the values of the row and tries to leave it, since leaving
// is what starts the check and the save.
void TestTemplateTab::validation()
{
    QFETCH(bool, category);
    QFETCH(QString, name);
    QFETCH(QByteArray, html);
    QFETCH(QString, message);
    Editor e(server_.get(), "admin");
    TemplateTab* t = e.deps();
    QVERIFY(select(t, "DEPC"));
    if (category) {
        t->createFolder();
        t->categoryNameEditor()->setText(name);
    } else {
        t->createTemplate();
        t->templateNameEditor()->setText(name);
        MDRData* row = MDARec(t->templatesEditTable()->array, 0, 0);
        // The html goes into the pending row directly, between MDARecEdit() and MDARecPost().
        // Typed into the text editor it would be rewritten by the editor, and the check would not
        // see these exact bytes.
        MDARecEdit(t->templatesEditTable()->array, row);
        TemplateRows::set(row, "html", html, true);
        MDARecPost(t->templatesEditTable()->array, row);
    }
    MDRData* pending = t->currentRecord();
    QVERIFY(pending);
    server_->setRecording(true);
    // Succeeds for refused items too, since the selection is first allowed to move. The deliver()
    // below lets the tab go back to the pending item.
    QVERIFY(select(t, "DEPS"));
    server_->setRecording(false);
    if (message.isEmpty()) {
        QCOMPARE(boxText(t), QString());
        // The block's beginning, one insert and the block's end.
        QCOMPARE(requests(server_.get()).size(), 3);
        return;
    }
    QCOMPARE(boxText(t), "<center>" + message + "</center>");
    QCOMPARE(requests(server_.get()), QStringList());
    deliver();
    // Back on the item being edited, its pane shown.
    QCOMPARE(t->currentRecord(), pending);
    QCOMPARE(pendingRows(t), 1);
}

// A failed save must leave everything as it was before the attempt: the edit row, the editing
// state and the text in the editor. Only then can the same edit be sent again.
void TestTemplateTab::failedBlockIsKept()
{
    Editor e(server_.get(), "admin");
    TemplateTab* t = e.pub();
    e.module->form()->templatesTabWidget->setCurrentWidget(t);
    QVERIFY(select(t, "T1"));
    t->templateNameEditor()->setText("Запись дня");
    QVERIFY(e.module->IsEdit());
    server_->failNext(1);
    e.module->ModDataEditPost();
    QCOMPARE(boxText(t), QString("<center>При изменения данных возникла ошибка.\nДанные не были изменены!</center>"));
    // The host is told the truth and the edit waits for another try.
    QVERIFY(e.module->IsEdit());
    QCOMPARE(pendingRows(t), 1);
    QCOMPARE(t->templateNameEditor()->text(), QString("Запись дня"));
    // The failure was armed for one request only, so the same row, untouched since, now goes
    // through.
    e.module->ModDataEditPost();
    QVERIFY(!e.module->IsEdit());
    deliver();
    QCOMPARE(text(serverRow(t, "T1"), "nameLoc"), QString("Запись дня"));
    QCOMPARE(pendingRows(t), 0);
}

void TestTemplateTab::notifications()
{
    Editor e(server_.get(), "admin");
    TemplateTab* t = e.pub();

    // One's own new category: the server item takes the pending item's place, selected.
    QVERIFY(select(t, "PUBE"));
    t->createRootFolder();
    t->categoryNameEditor()->setText("Своя");
    QVERIFY(t->applyChanges());
    deliver();
    QCOMPARE(pendingRows(t), 0);
    MDRData* own = t->currentRecord();
    // The pending row and the server row are different records with one key. After the
    // notification the current record has to be the one in the server table.
    QVERIFY(t->isContains(t->catsTemplateTable(), own));
    QCOMPARE(text(own, "nameLoc"), QString("Своя"));
    QCOMPARE(t->categoryNameEditor()->text(), QString("Своя"));
    QCOMPARE(t->form()->passportStack->currentIndex(), 1);

    // Another workstation's template: shown, the selection stays.
    QVERIFY(write("LogbookTemplates", MDR_FLAG_INSERT, "OTHER", {{"CategoryKey", "PUB2"}, {"nameLoc", "Чужой"}, {"html", "<p>ч</p>"}}));
    deliver();
    QCOMPARE(parentKey(t, serverRow(t, "OTHER")), QString("PUB2"));
    // Compared by pointer: adding a foreign row must leave both the selection and the record
    // behind it untouched.
    QCOMPARE(t->currentRecord(), own);
    // One in another tree's category is not shown, but kept, as the rows loaded at start are.
    QVERIFY(write("LogbookTemplates", MDR_FLAG_INSERT, "OTHERDEP", {{"CategoryKey", "DEPC"}, {"nameLoc", "Ч"}, {"html", "ч"}}));
    deliver();
    QVERIFY(serverRow(t, "OTHERDEP"));
    QVERIFY(!t->sourceModel()->indexByRecord(serverRow(t, "OTHERDEP")).isValid());
    QVERIFY(e.deps()->sourceModel()->indexByRecord(serverRow(e.deps(), "OTHERDEP")).isValid());
    // Another tree's template deleted: this tab forgets its copy without reading all its rows again.
    t->sourceModel()->rowCount();
    const int passes = t->sourceModel()->fullPasses();
    QVERIFY(serverRow(t, "T5"));
    QVERIFY(write("LogbookTemplates", MDR_FLAG_DELETE, "T5", {}));
    deliver();
    QVERIFY(!serverRow(t, "T5"));
    QVERIFY(!serverRow(e.deps(), "T5"));
    t->sourceModel()->rowCount();
    QCOMPARE(t->sourceModel()->fullPasses(), passes);

    // Another's change of a category renamed here: the rename stays pending and the user is told.
    QVERIFY(select(t, "PUB"));
    t->categoryNameEditor()->setText("Переименовано здесь");
    QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_UPDATE, "PUB", {{"nameLoc", "Переименовано там"}}));
    deliver();
    QCOMPARE(pendingRows(t), 1);
    QCOMPARE(t->categoryNameEditor()->text(), QString("Переименовано здесь"));
    QVERIFY(boxText(t).contains("изменена на другом рабочем месте"));
    t->cancelChanges();
    // The notification updated the server row while the rename was pending, so cancelling shows
    // the other workstation's name and not the one from before both changes.
    QCOMPARE(t->categoryNameEditor()->text(), QString("Переименовано там"));
    QVERIFY(!e.module->IsEdit());

    // A new parent key moves the item.
    QVERIFY(write("LogbookTemplates", MDR_FLAG_UPDATE, "T1", {{"CategoryKey", "PUB2"}}));
    deliver();
    QCOMPARE(parentKey(t, serverRow(t, "T1")), QString("PUB2"));

    // Another's deletion of a category drops the pending items under it.
    QVERIFY(select(t, "PUBE"));
    t->createFolder();
    QCOMPARE(pendingRows(t), 1);
    QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_DELETE, "PUBE", {}));
    deliver();
    // The new sub-category would refer to a parent that no longer exists and could not be saved.
    // It is dropped, and with it the editing state, or the module would stay in editing with
    // nothing to save.
    QCOMPARE(pendingRows(t), 0);
    QVERIFY(!serverRow(t, "PUBE"));
    QVERIFY(!e.module->IsEdit());
    // The pane follows the tree's real current item.
    const MDRData* current = t->currentRecord();
    const int page = t->form()->passportStack->currentIndex();
    // Page 0 is for no current item, 1 for a category and 2 for a template. Which item becomes
    // current after the deletion is left open; the page only has to match it.
    QCOMPARE(page, current ? (t->isContains(t->catsTemplateTable(), current) ? 1 : 2) : 0);

    // A new template parameter is offered by every tab's text editor.
    QVERIFY(write("TemplateParams", MDR_FLAG_INSERT, "PP2",
                  {{"CategoryKey", "PC1"}, {"nameLoc", "Сигнал"},
                   {"html", "<a href=\"orv-param:name=signalName&idx=0\">Сигнал</a>"}}));
    deliver();
    for (TemplateTab* tab : {e.pub(), e.orgs(), e.deps()})
        QCOMPARE(tab->templateHtmlEditor()->parametersTree()->findItems("Сигнал", Qt::MatchRecursive).size(), 1);
}

void TestTemplateTab::racesWithAnotherWorkstation_data()
{
    // Each column names one action, which the test turns into real edits: "mine" stays unsaved in
    // the first editor, "theirs" is saved by a second one.
    QTest::addColumn<QString>("mine");     // text, name, flag, category, new
    QTest::addColumn<QString>("theirs");   // name, text, flag, category, delete, deleteCategory, move, moveCategory
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("savedName");  // after the user's save; empty: nothing left to save
    QTest::addColumn<QString>("savedText");
    QTest::addColumn<QStringList>("flags");  // shown, then saved
    // The common endings of the template notices. The sentence about replacing is added only when
    // both sides touched the same part, so its absence in the other rows is checked as well.
    const QString changed = " изменён на другом рабочем месте. Ваши несохранённые изменения остались: сохраните или отмените их.";
    const QString replaces = " При сохранении ваши изменения заменят сделанные там.";
    const QString copied = " Ваши несохранённые изменения скопированы в буфер обмена.";
    const QStringList none;
    // Different fields are merged: the typed text stays and the colleague's name is taken over.
    // The notice names the template as the server has it now, hence «Их запись» here and «Запись»
    // in the next row, where the new name is still unsaved.
    QTest::newRow("text typed, name changed there")
        << "text" << "name" << "Шаблон «Их запись»" + changed << "" << "Их запись" << "Произвольная запись и ещё" << none;
    QTest::newRow("name typed, text changed there")
        << "name" << "text" << "Шаблон «Запись»" + changed << "" << "Моя запись" << "Их текст" << none;
    QTest::newRow("name typed, name changed there")
        << "name" << "name" << "Шаблон «Их запись»" + changed + replaces << "" << "Моя запись" << "Произвольная запись"
        << none;
    QTest::newRow("text typed, text changed there")
        << "text" << "text" << "Шаблон «Запись»" + changed + replaces << "" << "Запись" << "Произвольная запись и ещё"
        << none;
    // A template's properties and its text are merged apart.
    QTest::newRow("flag set, text changed there")
        << "flag" << "text" << "Шаблон «Запись»" + changed << "" << "Запись" << "Их текст" << QStringList{"time_exec"};
    QTest::newRow("text typed, flag set there") << "text" << "flag" << "Шаблон «Запись»" + changed << "" << "Запись"
                                                << "Произвольная запись и ещё" << QStringList{"open_wshift"};
    // The properties are merged as one part. Both sides set a different flag, yet after the save
    // only time_exec is left and the colleague's open_wshift is replaced, as the notice announces.
    QTest::newRow("flag set, flag set there") << "flag" << "flag" << "Шаблон «Запись»" + changed + replaces << ""
                                              << "Запись" << "Произвольная запись" << QStringList{"time_exec"};
    QTest::newRow("category renamed, renamed there")
        << "category" << "category"
        << "Категория «Их общие» изменена на другом рабочем месте. Ваши несохранённые изменения остались: сохраните или "
           "отмените их." + replaces
        << "" << "Мои общие" << "" << none;
    QTest::newRow("text typed, moved there")
        << "text" << "move" << "Шаблон «Запись»" + changed << "" << "Запись" << "Произвольная запись и ещё" << none;
    // With the template gone there is nothing to save to, so what was typed goes to the clipboard
    // and the edit is dropped. For a changed text that is the text, for a changed name the name.
    QTest::newRow("text typed, deleted there")
        << "text" << "delete" << "Шаблон «Запись» удалён на другом рабочем месте." + copied << "Произвольная запись и ещё"
        << "" << "" << none;
    QTest::newRow("name typed, deleted there") << "name" << "delete"
                                               << "Шаблон «Запись» удалён на другом рабочем месте." + copied
                                               << "Моя запись" << "" << "" << none;
    QTest::newRow("new template, its category deleted there")
        << "new" << "deleteCategory"
        << "Категория «Пустая» удалена на другом рабочем месте вместе с вашими новыми элементами в ней. Их несохранённый "
           "текст скопирован в буфер обмена."
        << "Новый мой\nТекст нового" << "" << "" << none;
    // The category survives under PUB2, but the new template in it is given up just as with a
    // deletion. The clipboard receives its name and its text on separate lines.
    QTest::newRow("new template, its category moved there")
        << "new" << "moveCategory"
        << "Категория «Пустая» перемещена на другом рабочем месте, ваши новые элементы в ней не сохранены. Их "
           "несохранённый текст скопирован в буфер обмена."
        << "Новый мой\nТекст нового" << "" << "" << none;
}

void TestTemplateTab::racesWithAnotherWorkstation()
{
    QFETCH(QString, mine);
    QFETCH(QString, theirs);
    QFETCH(QString, notice);
    QFETCH(QString, clipboard);
    QFETCH(QString, savedName);
    QFETCH(QString, savedText);
    QFETCH(QStringList, flags);
    Editor e(server_.get(), "admin");
    // A second complete editor on the same server, with its own session and tables. It acts as the
    // colleague and later shows what the server has really stored.
    Editor colleague(server_.get(), "admin");
    TemplateTab* t = e.pub();
    TemplateTab* c = colleague.pub();
    e.module->form()->templatesTabWidget->setCurrentWidget(t);
    // Inserts at the end instead of setting the whole text, so the present paragraph stays and
    // becomes "Произвольная запись и ещё".
    auto typeAtEnd = [](TemplateTab* tab, const QString& text) {
        QTextCursor cursor(tab->templateHtmlEditor()->textEdit()->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    };

    const char* item = mine == "category" ? "PUB" : mine == "new" ? "PUBE" : "T1";
    QVERIFY(select(t, item));
    if (mine == "text") {
        typeAtEnd(t, " и ещё");
    } else if (mine == "name") {
        t->templateNameEditor()->setText("Моя запись");
    } else if (mine == "flag") {
        t->templateTimeEditor()->click();
    } else if (mine == "category") {
        t->categoryNameEditor()->setText("Мои общие");
    } else {
        t->createTemplate();
        t->templateNameEditor()->setText("Новый мой");
        t->templateHtmlEditor()->textEdit()->setPlainText("Текст нового");
    }
    QVERIFY(t->isExistUnsaved());

    // The colleague works through his own editor and the server.
    if (theirs == "name" || theirs == "text" || theirs == "flag") {
        QVERIFY(select(c, "T1"));
        if (theirs == "name")
            c->templateNameEditor()->setText("Их запись");
        else if (theirs == "text")
            c->templateHtmlEditor()->textEdit()->setPlainText("Их текст");
        else
            c->templateOpenEditor()->click();
        // Sent before any deliver(), so the first editor still knows nothing of it and its edit is
        // based on the old row.
        QVERIFY(c->applyChanges());
    } else if (theirs == "category") {
        QVERIFY(select(c, "PUB"));
        c->categoryNameEditor()->setText("Их общие");
        QVERIFY(c->applyChanges());
    } else if (theirs == "move" || theirs == "moveCategory") {
        TemplatesEditSourceModel* m = c->sourceModel();
        std::unique_ptr<QMimeData> data(m->mimeData({m->indexByRecord(serverRow(c, theirs == "move" ? "T1" : "PUBE"))}));
        QVERIFY(m->dropMimeData(data.get(), Qt::MoveAction, -1, -1, m->indexByRecord(serverRow(c, "PUB2"))));
    } else {
        QVERIFY(select(c, theirs == "delete" ? "T1" : "PUBE"));
        c->deleteSelected();
        button(c, "yesButton")->click();
    }
    deliver();
    // A second round handles what the first one may have posted.
    deliver();

    QVERIFY2(boxText(t) == "<center>" + notice + "</center>", qPrintable(boxText(t)));
    // A filled clipboard marks the cases where the item itself is gone. No edit may be left, and
    // there is nothing to save.
    if (!clipboard.isEmpty()) {
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        QCOMPARE(pendingRows(t), 0);
        QVERIFY(!e.module->IsEdit());
        return;
    }
    // The user still works on the item, seeing his own changes and the colleague's others.
    QVERIFY(e.module->IsEdit());
    // "new" does not get this far, since both of its rows expect a clipboard text, so only the
    // category PUB and the template T1 remain.
    const char* key = mine == "category" ? "PUB" : "T1";
    QCOMPARE(value(t->currentRecord(), "KeyLink"), QByteArray(key));
    if (mine == "category") {
        QCOMPARE(t->categoryNameEditor()->text(), savedName);
    } else {
        QCOMPARE(t->templateNameEditor()->text(), savedName);
        QCOMPARE(t->templateHtmlEditor()->textEdit()->toPlainText(), savedText);
        QStringList shown;
        if (t->templateOpenEditor()->isChecked())
            shown << "open_wshift";
        if (t->templateTimeEditor()->isChecked())
            shown << "time_exec";
        QCOMPARE(shown, flags);
    }

    // Saved, the server holds exactly that.
    button(t, "okButton")->click();
    QVERIFY(t->applyChanges());
    deliver();
    QCOMPARE(pendingRows(t), 0);
    // Read from the colleague's tab, so the value has made the way through the server and its
    // notification and is not just the local copy.
    const MDRData* there = serverRow(c, key);
    QCOMPARE(text(there, "nameLoc"), savedName);
    if (mine != "category") {
        const HtmlParser parser(htmlOf(there));
        QCOMPARE(QString::fromStdString(parser.plainText()), savedText);
        QStringList stored;
        for (const std::string& property : parser.templateProperties())
            stored << QString::fromStdString(property);
        QCOMPARE(stored, flags);
    }
    // Saving the text must not carry the old category along, or it would undo the colleague's
    // move.
    if (theirs == "move")
        QCOMPARE(parentKey(c, there), QString("PUB2"));
}

void TestTemplateTab::repeatedInsertIsShownOnce()
{
    Editor e(server_.get(), "admin");
    // Every message reaches the module twice.
    QObject::connect(e.ses.get(), &COrvCliSes::message, e.module.get(), &COrvTemplateEditor::MessageData);
    QVERIFY(write("LogbookTemplates", MDR_FLAG_INSERT, "TWICE", {{"CategoryKey", "PUB2"}, {"nameLoc", "Дважды"}, {"html", "д"}}));
    deliver();
    TemplateTab* t = e.pub();
    int copies = 0;
    // Goes through the raw table: a lookup by key would find one row whether or not there is a
    // second one.
    for (int i = 0; i < MDARecCount(t->templatesTable()->array); ++i)
        copies += value(MDARec(t->templatesTable()->array, 0, i), "KeyLink") == "TWICE";
    QCOMPARE(copies, 1);
    const QModelIndex pub2 = t->sourceModel()->indexByRecord(serverRow(t, "PUB2"));
    QCOMPARE(t->sourceModel()->rowCount(pub2), 2);  // T2 and the new one
}

void TestTemplateTab::propertyPanes()
{
    Editor e(server_.get(), "admin");
    TemplateTab* t = e.pub();
    QVERIFY(select(t, "T1"));
    QCOMPARE(t->form()->templatePropsTree->topLevelItem(0)->text(0), QString("Название шаблона"));  // from Fields
    // Check and uncheck: no property left, not a false one.
    t->templateOpenEditor()->click();
    // The first click made the edit copy, as row 0 of a table that was empty. Later clicks change
    // this same row, so the pointer is still good for the checks below.
    MDRData* edit = MDARec(t->templatesEditTable()->array, 0, 0);
    QVERIFY(HtmlParser(htmlOf(edit)).isExistTemplateProperty("open_wshift"));
    QVERIFY(t->templateHtmlEditor()->templateText().startsWith("<!--orv-props:open_wshift=1-->"));
    t->templateOpenEditor()->click();
    // The html is back to its exact original: the property comment disappears with its last
    // property.
    QCOMPARE(htmlOf(edit), std::string("<p>Произвольная запись</p>"));
    t->templateFirstMarkEditor()->setCurrentIndex(1);
    std::string mark;
    QVERIFY(HtmlParser(htmlOf(edit)).templatePropertyValue("first_mark", mark));
    QCOMPARE(mark, std::string(":/markers/exclamation_mark.png"));
    t->cancelChanges();

    // The second marker: another one keeps the command, "нет" removes both.
    QVERIFY(select(t, "T2"));
    // T2 comes from the fixture with a second marker and a command, so the pane is checked on
    // stored values before anything is changed.
    QCOMPARE(t->templateSecondMarkEditor()->currentIndex(), 2);
    QCOMPARE(t->templateCommandEditor()->text(), QString("Завершить"));
    QVERIFY(t->form()->templatePropsTree->topLevelItem(5)->isExpanded());
    t->templateSecondMarkEditor()->setCurrentIndex(3);
    edit = MDARec(t->templatesEditTable()->array, 0, 0);
    std::string command;
    QVERIFY(HtmlParser(htmlOf(edit)).templatePropertyValue("command", command));
    // Index 0 is "нет". The command depends on the marker, so both properties leave the html and
    // the command line can no longer be unfolded.
    t->templateSecondMarkEditor()->setCurrentIndex(0);
    const HtmlParser none(htmlOf(edit));
    QVERIFY(!none.isExistTemplateProperty("second_mark") && !none.isExistTemplateProperty("command"));
    QVERIFY(t->templateCommandEditor()->text().isEmpty());
    QVERIFY(!t->form()->templatePropsTree->itemsExpandable());
    t->cancelChanges();

    // A command without a second marker (as converted) shows once a marker is chosen.
    QVERIFY(write("LogbookTemplates", MDR_FLAG_UPDATE, "T1", {{"html", "<!--orv-props:command=Старая--><p>т</p>"}}));
    deliver();
    QVERIFY(select(t, "T1"));
    // The stored command is not shown without a marker, but it is not lost either: it stays in the
    // html and appears with the next choice.
    QVERIFY(t->templateCommandEditor()->text().isEmpty());
    t->templateSecondMarkEditor()->setCurrentIndex(1);
    QCOMPARE(t->templateCommandEditor()->text(), QString("Старая"));
    t->cancelChanges();

    // A property-only html emptied by the pane empties the text editor too.
    QVERIFY(select(t, "PUB"));
    t->createTemplate();
    t->templateTimeEditor()->click();
    edit = MDARec(t->templatesEditTable()->array, 0, 0);
    QCOMPARE(htmlOf(edit), std::string("<!--orv-props:time_exec=1-->"));
    t->templateTimeEditor()->click();
    // An html with neither text nor properties is stored as NULL, not as an empty string.
    QVERIFY(TemplateRows::isNull(edit, "html"));
    QVERIFY(t->templateHtmlEditor()->templateText().isEmpty());
    t->templateHtmlEditor()->textEdit()->setPlainText("a");
    // The text editor keeps html of its own. Had it kept the removed property, typing would write
    // time_exec back into the row.
    QVERIFY(!HtmlParser(htmlOf(edit)).isExistTemplateProperty("time_exec"));
    // Editing a new template's name shows in the tree at once.
    t->templateNameEditor()->setText("Новый вид");
    QCOMPARE(viewIndex(t, edit).data().toString(), QString("Новый вид"));
    t->cancelChanges();

    // Without the right to edit every editor is disabled.
    Editor viewer(server_.get(), "viewer");
    QVERIFY(select(viewer.pub(), "T2"));
    // A viewer still sees the values; only changing them is barred.
    QCOMPARE(viewer.pub()->templateCommandEditor()->text(), QString("Завершить"));
    for (QWidget* w : std::initializer_list<QWidget*>{viewer.pub()->templateNameEditor(), viewer.pub()->templateOpenEditor(),
                                                      viewer.pub()->templateSecondMarkEditor(), viewer.pub()->templateHtmlEditor(),
                                                      viewer.pub()->categoryNameEditor()})
        QVERIFY(!w->isEnabled());
}

void TestTemplateTab::search()
{
    Editor e(server_.get(), "admin");
    TemplateTab* t = e.pub();
    QLineEdit* edit = t->form()->searchEdit;
    const QColor normal = edit->palette().color(QPalette::Text);
    edit->setText("КЛЮЧ");  // "Переключения" and "Отключение"
    // The text is typed in capitals and looked up here in small letters: the search ignores case,
    // and it matches in the middle of a word.
    const QModelIndexList hits = t->matcheIndexes("ключ");
    QCOMPARE(hits.size(), 2);
    QCOMPARE(t->form()->templatesTree->currentIndex(), hits[0]);
    QVERIFY(t->form()->downSearchButton->isEnabled());
    // Return goes to the next hit and starts again at the first after the last, as the second key
    // press shows. The arrow buttons do not go round: each is disabled at its end of the list.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(t->form()->templatesTree->currentIndex(), hits[1]);
    QVERIFY(!t->form()->downSearchButton->isEnabled());
    QVERIFY(t->form()->upSearchButton->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(t->form()->templatesTree->currentIndex(), hits[0]);

    edit->setText("нет такого");
    QCOMPARE(edit->palette().color(QPalette::Text), QColor("#DC143C"));
    QVERIFY(!t->form()->upSearchButton->isEnabled() && !t->form()->downSearchButton->isEnabled());
    edit->clear();
    QCOMPARE(edit->palette().color(QPalette::Text), normal);
}

void TestTemplateTab::keysAndMenu()
{
    Editor e(server_.get(), "admin");
    TemplateTab* t = e.pub();
    e.module->form()->templatesTabWidget->setCurrentWidget(t);
    QVERIFY(select(t, "T1"));
    QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->mimeData()->data("logbook_template"), QByteArray("T1"));
    QTest::keyClick(t, Qt::Key_Delete);
    QCOMPARE(boxText(t), QString("Удалить шаблон?"));
    button(t, "noButton")->click();
    QVERIFY(serverRow(t, "T1"));

    // With an edit pending: no menu and no deletion, but copy and paste still work.
    t->templateNameEditor()->setText("Запись 2");
    emit t->form()->templatesTree->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(!t->contextMenu()->isVisible());
    QTest::keyClick(t, Qt::Key_Delete);
    QVERIFY(boxText(t).isEmpty());
    QTest::keyClick(t, Qt::Key_V, Qt::ControlModifier);
    // One row is the renamed copy of T1, the other the item pasted from the clipboard, which still
    // holds T1 from the Ctrl+C above.
    QCOMPARE(MDARecCount(t->templatesEditTable()->array), 2);

    e.module->show();
    QApplication::setActiveWindow(e.module.get());
    // Focus can only be checked in an active window, and the other tests do not need one.
    QVERIFY(QTest::qWaitForWindowActive(e.module.get()));
    t->form()->searchEdit->setText("Запись");
    QTest::keyClick(t, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), t->form()->searchEdit);
    QCOMPARE(t->form()->searchEdit->selectedText(), QString("Запись"));
}

void TestTemplateTab::codePageOfTheSession()
{
    Editor e(server_.get(), "admin", QStringLiteral("Windows-1251"));
    QTextCodec* cp1251 = QTextCodec::codecForName("Windows-1251");
    TemplateTab* t = e.pub();
    e.module->form()->templatesTabWidget->setCurrentWidget(t);
    QVERIFY(select(t, "T2"));
    QCOMPARE(t->templateCommandEditor()->text(), QString("Завершить"));
    t->templateCommandEditor()->setText("Сбросить");
    std::string command;
    QVERIFY(HtmlParser(htmlOf(MDARec(t->templatesEditTable()->array, 0, 0))).templatePropertyValue("command", command));
    // The property value lies in the html in the code page of the session, not in UTF-8, so the
    // raw bytes are compared.
    QCOMPARE(QByteArray::fromStdString(command), cp1251->fromUnicode("Сбросить"));
    // 51 Cyrillic letters are 51 bytes here: within the field.
    t->templateNameEditor()->setText(QString(51, QChar(0x0416)));
    QVERIFY(t->applyChanges());
    deliver();
    // Decoded with the codec, because text() would read these bytes as UTF-8.
    QCOMPARE(cp1251->toUnicode(value(serverRow(t, "T2"), "nameLoc")), QString(51, QChar(0x0416)));
    QVERIFY(HtmlParser(htmlOf(serverRow(t, "T2"))).templatePropertyValue("command", command));
    QCOMPARE(cp1251->toUnicode(QByteArray::fromStdString(command)), QString("Сбросить"));
}

void TestTemplateTab::textTheCodePageCannotHold()
{
    Editor e(server_.get(), "admin", QStringLiteral("Windows-1251"));
    TemplateTab* t = e.pub();
    // Tries to leave the item and expects to be kept on it with nothing sent. The characters are
    // listed once each in the order of their first use: "≤ 5 ✓ Ж ≤" gives "≤ ✓", and "✓ Завершить
    // ≤" gives "✓ ≤".
    auto leaveIsRefused = [&](const char* stay, const QString& chars = "≤ ✓") {
        const QString refused = "<center>Текст содержит символы, которые нельзя сохранить: " + chars + "</center>";
        server_->clearRequests();
        server_->setRecording(true);
        QVERIFY(select(t, "PUBE"));
        server_->setRecording(false);
        QCOMPARE(boxText(t), refused);
        QCOMPARE(requests(server_.get()), QStringList());
        deliver();
        QCOMPARE(t->currentRecord(), serverRow(t, stay));
        button(t, "okButton")->click();
    };

    // A name: refused, listing what cannot be held, and kept in its editor.
    QVERIFY(select(t, "T1"));
    t->templateNameEditor()->setText("≤ 5 ✓ Ж ≤");
    leaveIsRefused("T1");
    // A failed check inside the lambda returns only from the lambda, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(t->templateNameEditor()->text(), QString("≤ 5 ✓ Ж ≤"));
    t->templateNameEditor()->setText("Не более 5 Ж");

    // The text: kept in the editor when a property changes the html meanwhile.
    QTextEdit* body = t->templateHtmlEditor()->textEdit();
    QTextCursor c(body->document());
    c.movePosition(QTextCursor::End);
    c.insertText(" ≤ 5 ✓");
    // Changing a property rewrites the html, which cannot hold these characters. Reloading the
    // editor from it would lose what was typed.
    t->templateTimeEditor()->click();
    QCOMPARE(body->toPlainText(), QString("Произвольная запись ≤ 5 ✓"));
    leaveIsRefused("T1");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(body->toPlainText(), QString("Произвольная запись ≤ 5 ✓"));
    c = QTextCursor(body->document());
    c.movePosition(QTextCursor::End);
    // The typed piece " ≤ 5 ✓" is six characters long. Selecting six to the left of the end and
    // inserting over them replaces just that piece.
    c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 6);
    c.insertText(" не более 5");

    // Nothing left that the code page cannot hold: saved as shown.
    QVERIFY(t->applyChanges());
    deliver();
    QTextCodec* cp1251 = QTextCodec::codecForName("Windows-1251");
    const HtmlParser saved(htmlOf(serverRow(t, "T1")));
    QCOMPARE(cp1251->toUnicode(QByteArray::fromStdString(saved.plainText())), QString("Произвольная запись не более 5"));
    QVERIFY(saved.isExistTemplateProperty("time_exec"));
    QCOMPARE(cp1251->toUnicode(value(serverRow(t, "T1"), "nameLoc")), QString("Не более 5 Ж"));

    // A category's name and a command the same way.
    QVERIFY(select(t, "PUB"));
    t->categoryNameEditor()->setText("Общие ≤ ✓");
    leaveIsRefused("PUB");
    if (QTest::currentTestFailed())
        return;
    // The name still cannot be saved, so without cancelling the tab would refuse to leave for T2.
    t->cancelChanges();
    QVERIFY(select(t, "T2"));
    t->templateCommandEditor()->setText("✓ Завершить ≤");
    leaveIsRefused("T2", "✓ ≤");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(t->templateCommandEditor()->text(), QString("✓ Завершить ≤"));
    // Another marker keeps the typed command; no marker takes the command away, and the refusal too.
    t->templateSecondMarkEditor()->setCurrentIndex(3);
    QCOMPARE(t->templateCommandEditor()->text(), QString("✓ Завершить ≤"));
    t->templateSecondMarkEditor()->setCurrentIndex(0);
    QVERIFY(t->applyChanges());
    // The command was all that could not be saved. Once it has gone with its marker, the rest is
    // accepted without a message.
    QCOMPARE(boxText(t), QString());
}

void TestTemplateTab::storedNameTooLongForThisCodePage()
{
    // 60 Cyrillic letters written from a Windows-1251 workstation: 60 bytes
    // there, 120 in a UTF-8 session, over the field's 100.
    const QString longName(60, QChar(0x0416));
    {
        // A bare session without an editor. The block ends it before the editor opens, so the long
        // name is already on the server when the rows are loaded.
        COrvCliSes other(server_.get(), QStringLiteral("admin"), QStringLiteral("Windows-1251"));
        std::unique_ptr<MDArray> a(MDACreate());
        MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
        MDAFldAdd(a.get(), "nameLoc", 100, MDR_TEXT);
        MDRData* r = MDARecNew(a.get());
        MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, "T1");
        // Converted by the session's own codec, which gives one byte per letter and so fits the
        // 100 bytes of the field.
        MDRSetText(MDRFldByName(a.get(), "nameLoc"), r, other.Codec()->fromUnicode(longName));
        MDRSetUser(MDRFldByName(a.get(), "nameLoc"), r, 1);
        MDRSetFlags(r, MDR_FLAG_UPDATE);
        MDARecPost(a.get(), r);
        QVERIFY(other.SqlUpdate(QStringLiteral("LogbookTemplates"), a.get(), true, nullptr));
    }
    Editor e(server_.get(), "admin");
    TemplateTab* t = e.pub();
    QVERIFY(select(t, "T1"));
    // The name is loaded whole, though in this session it takes more bytes than the field allows
    // for a new one.
    QCOMPARE(t->templateNameEditor()->text(), longName);
    // A flag changed, the name left alone: saved, and only the html is written.
    t->templateOpenEditor()->click();
    server_->setRecording(true);
    QVERIFY(t->applyChanges());
    server_->setRecording(false);
    QCOMPARE(boxText(t), QString());
    const std::unique_ptr<const orv::ObservedRow> update(lastRow(server_.get(), "LogbookTemplates"));
    QVERIFY(update);
    // The length is checked only for fields that are being written. An untouched name is not sent,
    // so it cannot block saving the flag.
    QCOMPARE(update->marked, QStringList({"html"}));
    deliver();
    QCOMPARE(pendingRows(t), 0);
    // The name itself changed: its length counts.
    t->templateNameEditor()->setText(longName + "Ж");
    // One more letter makes 61, at two bytes each 122, the number in the message.
    QVERIFY(!t->applyChanges());
    QCOMPARE(boxText(t), QString("<center>Название шаблона слишком длинное: допустимо 100 байт, в нём 122!</center>"));
}

QTEST_MAIN(TestTemplateTab)
#include "test_template_tab.moc"
