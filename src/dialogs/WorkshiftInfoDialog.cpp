/*
 * Displays one shift without changing it. The caller supplies the tables and the shift's key, and
 * each show runs reload, which finds the shift's row by that key and fills the labels and the
 * member list. Names and roles are resolved from worker keys through KelWrapper.
 */
#include "WorkshiftInfoDialog.h"

#include "DialogTools.h"
#include "ui_WorkshiftInfoDialog.h"

#include <logbook/KelWrapper.h>

#include <OrvCliMod.h>
#include <OrvCliSes.h>

#include <QKeyEvent>

WorkshiftInfoDialog::WorkshiftInfoDialog(QWidget* parent, int flags)
    : CPopTemplate(parent, flags), ui(new Ui_WorkshiftInfoDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("Информация о смене"));
    setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/info.png")));
    DialogTools::setupWorkersTable(ui->workersTable);
    connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
}

WorkshiftInfoDialog::~WorkshiftInfoDialog() { delete ui; }

QTextCodec* WorkshiftInfoDialog::Codec() const { return DialogTools::codecOf(this); }

void WorkshiftInfoDialog::setWorkshiftRecord(MDRData* record) { shiftKey_ = DialogTools::bytesOf(record, "KeyLink"); }

void WorkshiftInfoDialog::reload()
{
    // Everything is emptied before the lookup, so a shift that is no longer in the table leaves
    // blank fields rather than the details of the one shown before.
    for (QLabel* value : {ui->startValue, ui->endValue, ui->openValue, ui->closeValue})
        value->clear();
    ui->workersTable->setRowCount(0);
    const MDRData* shift = DialogTools::rowByKey(workshifts_, shiftKey_);
    if (!shift)
        return;

    const COrvCliSes* ses = DialogTools::sessionOf(this);
    // A missing or NULL time is converted as 0. With a session the value is turned into session
    // time; without one the plain conversion is used.
    const auto timeOf = [&](const char* field) {
        const MDRField* f = MDRFldByName(workshifts_->array, field);
        const double t = f && !MDRIsNull(f, shift) ? MDRGetAsDouble(f, shift) : 0;
        const QDateTime at = ses ? ses->KelTimeToSesTime(t) : KelTime_to_DateTime(t);
        return at.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    };
    ui->startValue->setText(timeOf("startTime"));
    ui->endValue->setText(timeOf("endTime"));

    QTextCodec* codec = Codec();
    const MDRField* opener = MDRFldByName(workshifts_->array, "OpenWorkerKey");
    const bool opened = opener && !MDRIsNull(opener, shift);
    // Label and value are shown or hidden together, so a shift with no opener leaves no caption
    // standing alone.
    ui->openLabel->setVisible(opened);
    ui->openValue->setVisible(opened);
    if (opened)
        ui->openValue->setText(KelWrapper::workerFullName(codec, workers_, QString::fromUtf8(MDRGetBytes(opener, shift))));
    // An empty closer means an open shift, as everywhere else.
    const QByteArray closer = DialogTools::bytesOf(shift, "CloseWorkerKey");
    ui->closeLabel->setVisible(!closer.isEmpty());
    ui->closeValue->setVisible(!closer.isEmpty());
    if (!closer.isEmpty())
        ui->closeValue->setText(KelWrapper::workerFullName(codec, workers_, QString::fromUtf8(closer)));

    // Only this shift's members: the view's table may hold another open shift's too.
    const QList<MDRData*> members = DialogTools::shiftWorkers(workersWorkshift_, shiftKey_);
    // Rows are created up front and follow the member index: three members fill rows 0 to 2. A
    // member without a WorkerKey is passed over and its row gets no text.
    ui->workersTable->setRowCount(members.size());
    for (int i = 0; i < members.size(); ++i) {
        const MDRField* worker = MDRFldByName(members.at(i), "WorkerKey");
        if (!worker || MDRIsNull(worker, members.at(i)))
            continue;
        const QString key = QString::fromUtf8(MDRGetBytes(worker, members.at(i)));
        DialogTools::setWorkerRow(ui->workersTable, i, KelWrapper::workerShortName(codec, workers_, key),
                                  KelWrapper::workerRoles(codec, roles_, workerRoles_, key), key);
    }
}

void WorkshiftInfoDialog::keyPressEvent(QKeyEvent* event)
{
    if (DialogTools::boundKey(event) == DialogTools::Key::Close)
        close();
    CPopTemplate::keyPressEvent(event);
}

void WorkshiftInfoDialog::showEvent(QShowEvent* event)
{
    // Reads the tables afresh at each show, so changes made in them since the last time are picked
    // up.
    reload();
    resize(300, 300);
    moveToCenter();
    CPopTemplate::showEvent(event);
}
