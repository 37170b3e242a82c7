// The host frame of orvclient: tabs follow the modules' titles and pending
// edits, Save and Cancel reach the current module, host messages reach every
// module, and closing with unsaved edits asks first.

#include "box_fixture.h"

#include "../host/app/HostApplication.h"
#include "../host/app/HostLocale.h"
#include "../host/app/HostWindow.h"

#include <OrvCliMod.h>
#include <PopTemplate.h>

#include <QAction>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QTranslator>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

class CountingModule : public COrvCliMod {
public:
    CountingModule() : COrvCliMod(nullptr) {}
    int MessageData(KELCliParam* message) override
    {
        lastMessage = message;
        ++messages;
        return 0;
    }
    void ModDataEditPost() override
    {
        ++posts;
        SetIsEdit(false);
    }
    void ModDataEditCancel() override
    {
        ++cancels;
        SetIsEdit(false);
    }
    bool ModuleStart() override
    {
        ++starts;
        return true;
    }
    void ModuleStop() override { ++stops; }
    int messages = 0, posts = 0, cancels = 0, starts = 0, stops = 0;
    KELCliParam* lastMessage = nullptr;
};

using boxfixture::answerNextBox;

}  // namespace

class TestHost : public QObject {
    Q_OBJECT

    struct Frame {
        HostWindow window;
        CountingModule* a = new CountingModule;
        CountingModule* b = new CountingModule;
        QTabWidget* tabs = nullptr;
        QAction* save = nullptr;
        QAction* cancel = nullptr;
        Frame()
        {
            window.addModule(a, "logbook");
            window.addModule(b, "template");
            tabs = window.findChild<QTabWidget*>("modules");
            save = window.findChild<QAction*>("saveAction");
            cancel = window.findChild<QAction*>("cancelAction");
            window.show();
        }
    };

private slots:
    void tabsFollowTitlesAndEdits()
    {
        Frame f;
        QCOMPARE(f.window.objectName(), QString("OrvHostWindow"));
        QVERIFY(f.tabs && f.save && f.cancel);
        QCOMPARE(f.tabs->count(), 2);
        QCOMPARE(f.tabs->tabText(1), QString("template"));  // no title yet: the module's name

        f.a->SetModTitle("Оперативный журнал", "");
        f.b->SetModTitle("Редактор шаблонов", "Диспетчерская служба");
        QCOMPARE(f.tabs->tabText(0), QString("Оперативный журнал"));
        QCOMPARE(f.tabs->tabText(1), QString("Редактор шаблонов - Диспетчерская служба"));

        f.b->SetIsEdit(true);
        QCOMPARE(f.tabs->tabText(1), QString("Редактор шаблонов - Диспетчерская служба*"));
        QCOMPARE(f.tabs->tabText(0), QString("Оперативный журнал"));
        // The actions belong to the current module only.
        QCOMPARE(f.tabs->currentIndex(), 0);
        QVERIFY(!f.save->isEnabled() && !f.cancel->isEnabled());
        f.tabs->setCurrentIndex(1);
        QVERIFY(f.save->isEnabled() && f.cancel->isEnabled());

        f.b->SetIsEdit(false);
        QCOMPARE(f.tabs->tabText(1), QString("Редактор шаблонов - Диспетчерская служба"));
        QVERIFY(!f.save->isEnabled() && !f.cancel->isEnabled());
    }

    void ctrlSSavesOnceWhicheverSideBindsIt()
    {
        Frame f;
        // Module b binds Ctrl+S to its own save button; module a binds nothing.
        auto* own = new QPushButton("save", f.b);
        own->setShortcut(QKeySequence::Save);
        own->show();
        int ownClicks = 0;
        connect(own, &QPushButton::clicked, [&ownClicks] { ++ownClicks; });
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));

        f.a->SetIsEdit(true);
        QTest::keyClick(&f.window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f.a->posts, 1);

        f.tabs->setCurrentIndex(1);
        f.b->SetIsEdit(true);
        QCOMPARE(f.save->shortcut(), QKeySequence());
        QTest::keyClick(f.b, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(ownClicks, 1);  // a button's shortcut clicks it animated
        QCOMPARE(f.b->posts, 0);
    }

    void saveAndCancelReachTheCurrentModule()
    {
        Frame f;
        f.a->SetIsEdit(true);
        f.b->SetIsEdit(true);
        f.tabs->setCurrentIndex(1);
        f.save->trigger();
        QCOMPARE(f.b->posts, 1);
        QCOMPARE(f.a->posts, 0);
        QVERIFY(!f.save->isEnabled());

        f.tabs->setCurrentIndex(0);
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTest::keyClick(&f.window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f.a->posts, 1);

        f.a->SetIsEdit(true);
        f.cancel->trigger();
        QCOMPARE(f.a->cancels, 1);
        QCOMPARE(f.a->posts, 1);
        // Nothing pending: the host does not call the module.
        f.window.saveCurrent();
        f.window.cancelCurrent();
        QCOMPARE(f.a->posts, 1);
        QCOMPARE(f.a->cancels, 1);
    }

    void messagesReachEveryModule()
    {
        Frame f;
        MDRType type;
        type.AddFld("code", 0, MDR_INT32);
        KELCliParam message(10, type);
        f.window.routeMessage(&message);
        QCOMPARE(f.a->messages, 1);
        QCOMPARE(f.b->messages, 1);
        QCOMPARE(f.a->lastMessage, &message);
        f.window.routeMessage(nullptr);
        QCOMPARE(f.a->messages, 1);
    }

    // After a reconnect every module is made anew and started, in its tab,
    // once control is back in the event loop.
    void reloadAfterReconnect()
    {
        HostWindow w;
        auto* a = new CountingModule;
        auto* b = new CountingModule;
        w.addModule(a, "logbook");
        w.addModule(b, "template");
        QPointer<CountingModule> oldA(a), oldB(b);
        QStringList made;
        QList<CountingModule*> fresh;
        w.reloadModules([&](const QString& name) {
            made << name;
            fresh << new CountingModule;
            return fresh.last();
        });
        QVERIFY(oldA && oldB);
        QTRY_VERIFY(!oldA && !oldB);
        QCOMPARE(made, (QStringList{"logbook", "template"}));
        QCOMPARE(w.modules(), (QList<COrvCliMod*>{fresh[0], fresh[1]}));
        QCOMPARE(fresh[0]->starts, 1);
        QCOMPARE(w.findChild<QTabWidget*>()->count(), 2);
        QVERIFY(!w.reloadPending());

        // One that cannot be made again leaves its tab; the others are still made anew.
        w.addModule(new CountingModule, "converter");
        // Freed modules' addresses may come back for the new ones: compared by QPointer.
        QList<QPointer<COrvCliMod>> before;
        for (COrvCliMod* m : w.modules())
            before << QPointer<COrvCliMod>(m);
        QStringList again;
        QList<COrvCliMod*> remade;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("logbook cannot be made again"));
        w.reloadModules([&](const QString& name) -> COrvCliMod* {
            again << name;
            if (name == "logbook")
                return nullptr;
            remade << new CountingModule;
            return remade.last();
        });
        QTRY_VERIFY(!w.reloadPending());
        QCOMPARE(again, (QStringList{"logbook", "template", "converter"}));
        QCOMPARE(w.modules(), remade);
        QTRY_VERIFY(!before[1] && !before[2]);
    }

    // A reconnect heard inside a module's own loop (a conversion processing
    // events per row): the module is not deleted under it, only after it returned.
    void reloadWaitsForModuleCode()
    {
        HostWindow w;
        auto* a = new CountingModule;
        w.addModule(a, "converter");
        w.show();
        QPointer<CountingModule> old(a);
        bool aliveThroughout = true;
        QPushButton* run = new QPushButton("run", a);
        connect(run, &QPushButton::clicked, a, [&] {
            QTimer::singleShot(0, &w, [&] { w.reloadModules([](const QString&) { return new CountingModule; }); });
            for (int i = 0; i < 50; ++i) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                QTest::qSleep(2);
                aliveThroughout = aliveThroughout && old;
            }
        });
        run->show();
        QTest::mouseClick(run, Qt::LeftButton);
        QVERIFY(aliveThroughout);
        QVERIFY(old);
        QVERIFY(w.reloadPending());
        QTRY_VERIFY(!old);
        QCOMPARE(w.modules().size(), 1);
    }

    // Unsaved edits at a reconnect: the user is asked; "no" keeps the module
    // as it is, marked, its Save still working, and made anew after it;
    // "yes" drops them with the module.
    void unsavedEditsAtAReconnect_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("kept") << false;
        QTest::newRow("dropped") << true;
    }
    void unsavedEditsAtAReconnect()
    {
        QFETCH(bool, drop);
        Frame f;
        f.b->SetModTitle("Редактор шаблонов", "");
        f.b->SetIsEdit(true);
        f.tabs->setCurrentIndex(1);
        QPointer<CountingModule> plain(f.a), edited(f.b);
        QString asked;
        answerNextBox(drop ? QMessageBox::Yes : QMessageBox::No, &asked);
        f.window.reloadModules([](const QString&) { return new CountingModule; });
        QTRY_VERIFY(!plain);  // the one without edits is made anew in any case
        QTRY_VERIFY(!f.window.reloadPending());
        QCOMPARE(asked, QString("Связь с базой данных восстановлена. В модуле «Редактор шаблонов» есть несохранённые "
                                "изменения.\nПерезагрузить модуль? Несохранённые изменения будут потеряны."));
        if (drop) {
            QVERIFY(!edited);
            QCOMPARE(f.tabs->count(), 2);
            QCOMPARE(f.tabs->tabText(1), QString("template"));
            return;
        }
        QVERIFY(edited);
        QVERIFY(f.window.isStale(edited));
        QCOMPARE(f.tabs->indexOf(edited), 1);
        QCOMPARE(f.tabs->tabText(1), QString("Редактор шаблонов* (не обновлено)"));
        QCOMPARE(edited->stops, 0);
        f.tabs->setCurrentIndex(1);
        QVERIFY(f.save->isEnabled());
        f.save->trigger();
        QCOMPARE(edited->posts, 1);
        // Saved: now it is made anew, without asking.
        QTRY_VERIFY(!edited);
        QCOMPARE(f.tabs->count(), 2);
        QCOMPARE(f.tabs->tabText(1), QString("template"));
    }

    // A module with a dialog open (a closing remark being typed) is made anew
    // only once the dialog is closed.
    void reloadWaitsForAnOpenDialog_data()
    {
        QTest::addColumn<bool>("own");
        QTest::newRow("the module's own dialog") << true;
        QTest::newRow("a QDialog") << false;
    }
    void reloadWaitsForAnOpenDialog()
    {
        QFETCH(bool, own);
        Frame f;
        QPointer<CountingModule> busy(f.a), idle(f.b);
        QWidget* dialog = own ? static_cast<QWidget*>(new CPopTemplate(f.a)) : new QDialog(f.a);
        dialog->show();
        f.window.reloadModules([](const QString&) { return new CountingModule; });
        QTRY_VERIFY(!idle);
        QTest::qWait(300);
        QVERIFY(busy);
        QVERIFY(f.window.reloadPending());
        dialog->close();
        QTRY_VERIFY(!busy);
        QVERIFY(!f.window.reloadPending());
        QCOMPARE(f.tabs->count(), 2);
    }

    // The question's own loop may let the list of modules change: the answer
    // still reaches the module it was about.
    void unsavedEditsAnswerAfterTheTabsChanged()
    {
        Frame f;
        f.b->SetIsEdit(true);
        QPointer<CountingModule> edited(f.b);
        QString asked;
        answerNextBox(QMessageBox::No, &asked, [&f] { f.window.addModule(new CountingModule, "converter", 0); });
        f.window.reloadModules([](const QString&) { return new CountingModule; });
        QTRY_VERIFY(!asked.isEmpty());
        QTRY_VERIFY(!f.window.reloadPending());
        QVERIFY(edited);
        QVERIFY(f.window.isStale(edited));
        QCOMPARE(f.tabs->indexOf(edited), 2);
    }

    // A kept module whose edits end while the database cannot be reached waits
    // for the next reconnect to be made anew.
    void keptModuleWaitsForTheLink()
    {
        Frame f;
        f.b->SetIsEdit(true);
        QPointer<CountingModule> edited(f.b);
        QString asked;
        answerNextBox(QMessageBox::No, &asked);
        f.window.reloadModules([](const QString&) { return new CountingModule; });
        QTRY_VERIFY(f.window.isStale(edited));
        f.window.setLinkState(false, "timeout expired");
        edited->ModDataEditCancel();
        QTest::qWait(100);
        QVERIFY(edited);
        QVERIFY(f.window.isStale(edited));
        f.window.setLinkState(true, QString());
        f.window.reloadModules([](const QString&) { return new CountingModule; });
        QTRY_VERIFY(!edited);
        QCOMPARE(f.tabs->count(), 2);
    }

    // While the database cannot be reached the title and a banner say so.
    void linkStateShows()
    {
        Frame f;
        f.window.setBaseTitle("orvclient - disp");
        auto* banner = f.window.findChild<QLabel*>("linkBanner");
        QVERIFY(banner && !banner->isVisible());
        f.window.setLinkState(false, "timeout expired");
        QCOMPARE(f.window.windowTitle(), QString("orvclient - disp - нет связи с базой данных"));
        QVERIFY(banner->isVisible());
        QVERIFY(banner->text().contains("timeout expired"));
        f.window.setLinkState(true, QString());
        QCOMPARE(f.window.windowTitle(), QString("orvclient - disp"));
        QVERIFY(!banner->isVisible());
    }

    void closingWithUnsavedEditsAsks()
    {
        Frame f;
        QVERIFY(!f.window.hasUnsavedEdits());
        f.b->SetIsEdit(true);
        QVERIFY(f.window.hasUnsavedEdits());

        QString text;
        answerNextBox(QMessageBox::No, &text);
        QVERIFY(!f.window.close());
        QCOMPARE(text, QString("Есть несохранённые изменения. Закрыть?"));
        QVERIFY(f.window.isVisible());
        QCOMPARE(f.b->posts + f.b->cancels, 0);

        answerNextBox(QMessageBox::Yes, &text);
        QVERIFY(f.window.close());
        QVERIFY(!f.window.isVisible());
    }

    void closingWithoutEditsDoesNotAsk()
    {
        Frame f;
        QVERIFY(f.window.close());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // The host's locale decides what a date editor without a format of its own
    // shows, how numbers are written and the language of Qt's standard buttons.
    void locale_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("the default") << QString(kHostDefaultLocale) << true << "31.12.2026"
                                     << QString("1\u00A0234,5") << QString("Отмена");
        QTest::newRow("English") << "en_US" << true << "12/31/26" << "1,234.5" << "Cancel";
        QTest::newRow("unknown") << "xx_YY" << false << QString() << QString() << QString();
    }
    void locale()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        const QLocale before;
        QString error, warning;
        QCOMPARE(applyHostLocale(qApp, name, &error, &warning), known);
        if (known) {
            QVERIFY2(warning.isEmpty(), qPrintable(warning));
            QDateEdit edit(QDate(2026, 12, 31));
            QTEST(edit.text(), "date");
            QTEST(QLocale().toString(1234.5, 'f', 1), "number");
            QDialogButtonBox box(QDialogButtonBox::Cancel);
            QTEST(box.button(QDialogButtonBox::Cancel)->text(), "cancel");
        } else {
            QVERIFY(error.contains(name));
            QCOMPARE(QLocale(), before);  // left as it was
        }
        for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        QLocale::setDefault(before);
    }
};

int main(int argc, char** argv)
{
    HostApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestHost test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_host.moc"
