// The user story of the template editor: orvclient's frame with the
// "template" module on the demo data shows the three trees as the rights of
// the logged-in user allow, with the rights badge; PNGs of every tree when
// ORV_SCREENSHOT_DIR is set.
#include "../host/app/HostWindow.h"

#include <OrvCliApp.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include "story_fixture.h"

#ifndef ORV_MODULE_LIB
#error "ORV_MODULE_LIB must name the built module library"
#endif
#ifndef ORV_DEMO_JSON
#error "ORV_DEMO_JSON must name the demo data"
#endif

using storyfixture::shot;
using storyfixture::shownChildren;

namespace {

using EntryFn = COrvCliMod* (*)(COrvCliApp*, const char*);

// Compares the display text of column 0 row by row and returns the first match, so of two siblings
// with one name the upper wins. An invalid parent means the top level. The result is invalid when
// nothing matches, and using it as the next parent would search the top level again, hence the
// isValid() checks in the test.
QModelIndex childNamed(QTreeView* tree, const QModelIndex& parent, const QString& name)
{
    const QAbstractItemModel* m = tree->model();
    for (int r = 0; r < m->rowCount(parent); ++r)
        if (m->index(r, 0, parent).data().toString() == name)
            return m->index(r, 0, parent);
    return QModelIndex();
}

}  // namespace

class TestTemplateStory : public QObject {
    Q_OBJECT
private:
    QLibrary lib_;
    // Points into the code of lib_. It is resolved once in initTestCase() and then used for every
    // login.
    EntryFn entry_ = nullptr;
    QTemporaryDir dir_;


private slots:
    void initTestCase()
    {
        lib_.setFileName(QStringLiteral(ORV_MODULE_LIB));
        QVERIFY2(lib_.load(), qPrintable(lib_.errorString()));
        // The cast is not checked by the compiler: the exported function has to match EntryFn
        // exactly. A missing symbol gives null, which the next line catches, and after a failed
        // initTestCase() QtTest does not run the data rows.
        entry_ = reinterpret_cast<EntryFn>(lib_.resolve("CppCliModule"));
        QVERIFY(entry_);
    }

    void treesFollowTheRights_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QStringList>("tabs");      // the visible tabs, in order
        QTest::addColumn<QStringList>("orgRoots");
        QTest::addColumn<QStringList>("depRoots");
        QTest::addColumn<QStringList>("depFirstChildren");  // below the first department shown
        QTest::addColumn<bool>("editable");                 // of the department tree
        // One row per login. The root lists shrink with the rights: admin sees four departments,
        // localadmin and dispatcher one each. An empty orgRoots goes with a hidden organisation
        // type tab and makes the test skip that tree.
        QTest::newRow("admin") << "admin" << "Администратор"
                               << QStringList{"Общие шаблоны", "Типы организаций", "Подразделение"}
                               << QStringList{"Районные электрические сети", "Сетевая компания"}
                               << QStringList{"Диспетчерская служба", "Оперативно-диспетчерская группа РЭС",
                                              "Служба информационных технологий", "Служба подстанций"}
                               << QStringList{"Смена диспетчерской службы"} << true;
        QTest::newRow("localadmin") << "localadmin" << "Администратор локальный"
                                    << QStringList{"Общие шаблоны", "Типы организаций", "Подразделение"}
                                    << QStringList{"Районные электрические сети"}
                                    << QStringList{"Оперативно-диспетчерская группа РЭС"}
                                    << QStringList{"Смена ОДГ РЭС"} << true;
        QTest::newRow("dispatcher") << "dispatcher" << "Просмотр"
                                    << QStringList{"Общие шаблоны", "Подразделение"} << QStringList()
                                    << QStringList{"Диспетчерская служба"}
                                    << QStringList{"Смена диспетчерской службы"} << false;
    }

    // Builds the chain server, session, application, window as locals, each using the one before.
    // They are destroyed in reverse order, so the window is gone before the session and the server
    // it depends on.
    void treesFollowTheRights()
    {
        QFETCH(QString, login);
        QFETCH(QString, badge);
        QFETCH(QStringList, tabs);
        QFETCH(QStringList, orgRoots);
        QFETCH(QStringList, depRoots);
        QFETCH(QStringList, depFirstChildren);
        QFETCH(bool, editable);

        orv::OrvServer server;
        // The file name carries the login, for example "admin.sqlite", so the rows of the test do
        // not share a database.
        QVERIFY(server.open(dir_.filePath(login + ".sqlite")));
        QFile demo(QStringLiteral(ORV_DEMO_JSON));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        QString error;
        QVERIFY2(server.loadDemo(demo.readAll(), &error), qPrintable(error));
        COrvCliSes session(&server, login);
        QVERIFY(session.IsConnected());
        COrvCliApp app(&session);

        HostWindow window;
        // Connected before the module is created and started, so that messages sent during the
        // start are routed too.
        QObject::connect(&session, &COrvCliSes::message, &window, &HostWindow::routeMessage);
        window.resize(1280, 760);
        window.show();
        COrvCliMod* module = entry_(&app, "template");
        QVERIFY(module);
        window.addModule(module, QStringLiteral("template"));
        QVERIFY(module->ModuleStart());
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* badgeLabel = module->findChild<QLabel*>(QStringLiteral("rightsBadge"));
        QVERIFY(badgeLabel);
        QCOMPARE(badgeLabel->text(), badge);
        QVERIFY(!module->IsEdit());

        auto* tabWidget = module->findChild<QTabWidget*>(QStringLiteral("templatesTabWidget"));
        QVERIFY(tabWidget);
        QStringList visible;
        // count() includes hidden tabs, so visibility is asked for each one. For dispatcher the
        // organisation type tab drops out and two names remain, still in tab order.
        for (int i = 0; i < tabWidget->count(); ++i)
            if (tabWidget->isTabVisible(i))
                visible << tabWidget->tabText(i);
        QCOMPARE(visible, tabs);

        // Each page names its tree "templatesTree", so the page has to be found first; a search
        // from the module would return whichever tree comes first. A missing page gives null.
        auto treeOf = [module](const char* tab) {
            QWidget* page = module->findChild<QWidget*>(QLatin1String(tab));
            return page ? page->findChild<QTreeView*>(QStringLiteral("templatesTree")) : nullptr;
        };
        // Switches tabs by a real click in the middle of the tab. The position is derived from the
        // page's index, so it holds whatever tabs are hidden before it.
        auto open = [&](const char* tab) {
            QWidget* page = module->findChild<QWidget*>(QLatin1String(tab));
            QTabBar* bar = tabWidget->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabWidget->indexOf(page)).center());
            QCOMPARE(tabWidget->currentWidget(), page);
        };

        // The department tree is current at start, its first item selected.
        QTreeView* deps = treeOf("depsTemplates");
        QVERIFY(deps);
        QCOMPARE(tabWidget->currentWidget()->objectName(), QStringLiteral("depsTemplates"));
        QCOMPARE(shownChildren(deps, QModelIndex()), depRoots);
        QCOMPARE(deps->currentIndex(), deps->model()->index(0, 0));
        QCOMPARE(shownChildren(deps, deps->model()->index(0, 0)), depFirstChildren);
        QCOMPARE(deps->dragEnabled(), editable);
        shot(&window, QStringLiteral("template_%1_departments").arg(login), storyfixture::kExpandMs);

        // The public tree: categories before templates, each by name.
        open("publicTemplates");
        QTreeView* pub = treeOf("publicTemplates");
        const QModelIndex common = childNamed(pub, QModelIndex(), QStringLiteral("Общие шаблоны"));
        QVERIFY(common.isValid());
        QCOMPARE(shownChildren(pub, common), (QStringList{"Переключения", "Произвольная запись"}));
        const QModelIndex switching = childNamed(pub, common, QStringLiteral("Переключения"));
        QCOMPARE(shownChildren(pub, switching),
                 (QStringList{"Отключен выключатель", "Снято заземление", "Установлено заземление"}));
        auto* create = module->findChild<QToolButton*>(QStringLiteral("createButton"));
        QVERIFY(create);
        // Separate from the editable column: localadmin may edit the department tree, yet cannot
        // create anything in the public one.
        QCOMPARE(create->isEnabled(), login == QLatin1String("admin"));
        shot(&window, QStringLiteral("template_%1_public").arg(login), storyfixture::kExpandMs);

        if (!orgRoots.isEmpty()) {
            open("orgsTemplates");
            QTreeView* orgs = treeOf("orgsTemplates");
            QCOMPARE(shownChildren(orgs, QModelIndex()), orgRoots);
            // Only the admin row lists this root. For localadmin the lookup is invalid and the
            // block is skipped; that the root is not lost for admin is already ensured by the
            // comparison above.
            const QModelIndex network = childNamed(orgs, QModelIndex(), QStringLiteral("Сетевая компания"));
            if (network.isValid()) {
                QCOMPARE(shownChildren(orgs, network), QStringList{"Шаблоны сетевой компании"});
                const QModelIndex own = childNamed(orgs, network, QStringLiteral("Шаблоны сетевой компании"));
                QVERIFY(own.isValid());
                QCOMPARE(shownChildren(orgs, own), QStringList{"Работы бригад"});
            }
            shot(&window, QStringLiteral("template_%1_orgtypes").arg(login), storyfixture::kExpandMs);
        }
        window.close();
    }
};

QTEST_MAIN(TestTemplateStory)
#include "test_template_story.moc"
