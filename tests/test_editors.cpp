// The record editors: the second-marker and execution-time pop-ups and the
// comment editor, through their widgets, keys and signals.
#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <dialogs/CommentCreatorDialog.h>
#include <dialogs/SecondMarkerDialog.h>
#include <dialogs/TimeExecutionDialog.h>

#include <QDateEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "view_fixture.h"

namespace {

constexpr double Now = viewfixture::T0 + 3600 + 17.5;  // 09:00:17.5 UTC, seconds on the clock

// The two twins share one shape: the clear and set radios, the editors, the signals.
struct Twin {
    std::function<CPopTemplate*(QWidget*)> make;
    std::function<void(CPopTemplate*, const QString&)> setKey;
    const char* clear;
    const char* set;
    const char* removed;
    const char* setSignal;
};

template <class D>
Twin twin(const char* clear, const char* set, const char* removed, const char* setSignal)
{
    return {[](QWidget* m) { return new D(m, -1); },
            [](CPopTemplate* d, const QString& key) { static_cast<D*>(d)->setRecordKey(key); },
            clear, set, removed, setSignal};
}

template <class W>
W* child(QWidget* d, const char* name)
{
    W* w = d->findChild<W*>(QLatin1String(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

}  // namespace

Q_DECLARE_METATYPE(Twin)

class TestEditors : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<orv::OrvServer> server_;
    std::unique_ptr<COrvCliSes> ses_;
    std::unique_ptr<COrvCliApp> app_;
    std::unique_ptr<COrvCliMod> module_;

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(icons);
        SetOrvHostLogSink([](const QString&) {});
        server_ = std::make_unique<orv::OrvServer>();
        QVERIFY(server_->open(dir_.filePath("editors.sqlite")));
        QString error;
        QVERIFY2(server_->loadDemo(viewfixture::fixture(), &error), qPrintable(error));
        ses_ = std::make_unique<COrvCliSes>(server_.get(), "dispatcher");
        QVERIFY(ses_->IsConnected());
        app_ = std::make_unique<COrvCliApp>(ses_.get());
        module_ = std::make_unique<COrvCliMod>(app_.get());
    }
    void cleanup() { ses_->SetClock(0); }

    void twins_data()
    {
        QTest::addColumn<Twin>("t");
        QTest::newRow("second marker") << twin<SecondMarkerDialog>("removeMarkCheck", "setMarkCheck",
                                                                   SIGNAL(removeMarker(QString)),
                                                                   SIGNAL(setMarker(QDateTime, QString)));
        QTest::newRow("execution time") << twin<TimeExecutionDialog>("notReadyCheck", "readyCheck",
                                                                    SIGNAL(removeTime(QString)),
                                                                    SIGNAL(setTime(QDateTime, QString)));
    }

    // Each use: the fields show the session's now, one signal per apply
    // carrying the key given at opening, the minute without seconds.
    void twins()
    {
        QFETCH(Twin, t);
        std::unique_ptr<CPopTemplate> d(t.make(module_.get()));
        auto* clear = child<QRadioButton>(d.get(), t.clear);
        auto* setRadio = child<QRadioButton>(d.get(), t.set);
        auto* date = child<QDateEdit>(d.get(), "dateEdit");
        auto* time = child<QTimeEdit>(d.get(), "timeEdit");
        QCOMPARE(d->parentWidget(), module_.get());
        QVERIFY(setRadio->isChecked());
        QVERIFY(date->isEnabled());
        QSignalSpy removed(d.get(), t.removed);
        QSignalSpy set(d.get(), t.setSignal);

        ses_->SetClock(Now);
        t.setKey(d.get(), "R1");
        d->show();
        const QDateTime now = ses_->KelTimeToSesTime(Now);
        QCOMPARE(date->date(), now.date());
        QCOMPARE(time->time(), QTime(now.time().hour(), now.time().minute()));
        QCOMPARE(time->displayFormat(), QStringLiteral("hh:mm"));
        QCOMPARE(d->size(), QSize(300, 150));

        // Return neither applies nor closes; keypad Enter applies once and closes.
        QTest::keyClick(d.get(), Qt::Key_Return);
        QVERIFY(d->isVisible());
        QCOMPARE(set.count() + removed.count(), 0);
        QTest::keyClick(d.get(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!d->isVisible());
        QCOMPARE(set.count(), 1);
        QCOMPARE(removed.count(), 0);
        const QDateTime chosen = set.at(0).at(0).toDateTime();
        QCOMPARE(chosen, QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())));
        QCOMPARE(chosen.time().second() + chosen.time().msec(), 0);
        QCOMPARE(set.at(0).at(1).toString(), QStringLiteral("R1"));

        // A later show renews the fields although another moment was chosen.
        time->setTime(QTime(3, 4));
        ses_->SetClock(Now + 86400 * 2);
        t.setKey(d.get(), "R2");
        d->show();
        QCOMPARE(date->date(), ses_->KelTimeToSesTime(Now + 86400 * 2).date());

        // The clear choice disables the editors, stays at the next show, emits the clear signal.
        // On the indicator: a radio takes clicks on its indicator and text only.
        QTest::mouseClick(clear, Qt::LeftButton, {}, QPoint(6, clear->height() / 2));
        QVERIFY(!date->isEnabled() && !time->isEnabled());
        QTest::mouseClick(child<QPushButton>(d.get(), "applyButton"), Qt::LeftButton);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("R2"));
        QCOMPARE(set.count(), 1);
        d->show();
        QVERIFY(clear->isChecked());
        QVERIFY(!time->isEnabled());

        // Escape and the cancel button close without a signal.
        QTest::keyClick(d.get(), Qt::Key_Escape);
        QVERIFY(!d->isVisible());
        d->show();
        QTest::mouseClick(d->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(removed.count() + set.count(), 2);
    }

    void commentEditor()
    {
        CommentCreatorDialog d(module_.get(), -1);
        QSignalSpy changed(&d, &CommentCreatorDialog::commentChanged);
        QPlainTextEdit* edit = d.findChild<QPlainTextEdit*>("commentEdit");
        QPushButton* apply = d.findChild<QPushButton*>("applyButton");
        QVERIFY(edit && apply);

        // A change of a stored comment: markup-looking text kept as is; no apply before an edit.
        const QString stored = QStringLiteral("<b>Проверено</b> &amp;");
        d.setCommentKey("CM1");
        d.setRecordKey("RA");
        d.setText(stored);
        d.show();
        QCOMPARE(d.size(), QSize(600, 400));
        QVERIFY(!apply->isEnabled());
        QCOMPARE(edit->toPlainText(), stored);
        QCOMPARE(edit->textCursor().position(), stored.size());
        QTest::keyClick(edit, Qt::Key_X);
        QVERIFY(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0), (QVariantList{"CM1", stored + "x", "RA"}));

        // Then a new comment: empty comment key; blanks enable apply and are sent untrimmed.
        d.clear();
        d.setRecordKey("RD");
        d.show();
        QVERIFY(!apply->isEnabled());
        QTest::keyClicks(edit, "a");
        QTest::keyClick(edit, Qt::Key_Backspace);
        QVERIFY(!apply->isEnabled());
        QTest::keyClicks(edit, "  ");
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(apply->isEnabled());
        // No keys of its own: Escape leaves it open.
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QTest::mouseClick(apply, Qt::LeftButton);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1), (QVariantList{"", "  \n", "RD"}));

        // Cancel sends nothing and keeps the text for the next showing.
        d.show();
        QTest::keyClicks(edit, "z");
        QTest::mouseClick(d.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(d.text(), QStringLiteral("  \nz"));
    }
};

QTEST_MAIN(TestEditors)
#include "test_editors.moc"
