/*
 * Lists the closed shifts of one department and reports the chosen one by its key. Each show
 * reloads the list from the server, selects the first row and updates the apply button. Choosing
 * by button, double click or key ends in apply, which emits the key and closes the window.
 */
#include "WorkshiftsDialog.h"

#include "DialogTools.h"

#include <OrvCliMod.h>
#include <OrvCliSes.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

WorkshiftsDialog::WorkshiftsDialog(QWidget* parent, int flags) : CPopTemplate(parent, flags)
{
    setObjectName(QStringLiteral("WorkshiftsDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(2, 4, 2, 4);
    form_.workshiftsList = new QListWidget(this);
    form_.workshiftsList->setObjectName(QStringLiteral("workshiftsList"));
    form_.workshiftsList->setAlternatingRowColors(true);
    form_.workshiftsList->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(form_.workshiftsList);
    // Creates both buttons and stores them in form_, so it must come before the connections below.
    DialogTools::addApplyCancelRow(layout, this, &form_.applyButton, &form_.cancelButton);

    setWindowTitle(tr("Выбор смены"));
    setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/workshift.png")));

    connect(form_.workshiftsList, &QListWidget::currentRowChanged, this, &WorkshiftsDialog::updateStateControls);
    connect(form_.workshiftsList, &QListWidget::doubleClicked, this, &WorkshiftsDialog::apply);
    connect(form_.applyButton, &QPushButton::clicked, this, &WorkshiftsDialog::apply);
    connect(form_.cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

WorkshiftsDialog::~WorkshiftsDialog() = default;

void WorkshiftsDialog::updateStateControls()
{
    form_.applyButton->setEnabled(form_.workshiftsList->currentItem() != nullptr);
}

void WorkshiftsDialog::reloadWorkshifts()
{
    form_.workshiftsList->clear();
    // The list has already been cleared, so without a department it stays empty and nothing can be
    // applied.
    if (departmentKey_.isEmpty()) {
        qWarning("%s failed upload workshifts: department keyLink is empty!", Q_FUNC_INFO);
        return;
    }
    COrvCliSes* ses = DialogTools::sessionOf(this);
    const QByteArray sql = "SELECT * FROM LogbookWorkshifts WHERE DepartmentKey = ? "
                           "AND CloseWorkerKey IS NOT NULL AND CloseWorkerKey <> ''";
    // The array is released on every return path. A missing session gives a null result and takes
    // the same path as a failed query.
    std::unique_ptr<MDArray, void (*)(MDArray*)> result(ses ? ses->SqlRequest(sql, {departmentKey_}) : nullptr,
                                                        MDADestroy);
    if (!result) {
        qWarning("%s error SQL query execution [%s]", Q_FUNC_INFO, sql.constData());
        return;
    }
    MDArray* a = result.get();
    MDAKeyAdd(a, "KeyLink", 0);
    MDAKeyAdd(a, "startTime", 4);
    // Removes keys from the front until only the two added above remain, KeyLink at 0 and
    // startTime at 1. If the result came with one key of its own, the count is 3 and one deletion
    // is enough.
    while (MDAKeyCount(a) > 2)
        MDAKeyDel(a, 0);
    const MDRField* key = MDRFldByName(a, "KeyLink");
    const MDRField* start = MDRFldByName(a, "startTime");
    const MDRField* end = MDRFldByName(a, "endTime");
    if (!key || !start || !end)
        return;
    const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
    for (int i = 0; i < MDARecCount(a); ++i) {
        // Key 1 is startTime, so the list follows the start of the shifts. ses needs no check
        // here, because a non-null result can only have come from it.
        const MDRData* row = MDARec(a, 1, i);
        const QString text = ses->KelTimeToSesTime(MDRGetAsDouble(start, row)).toString(format) +
                             QStringLiteral(" - ") + ses->KelTimeToSesTime(MDRGetAsDouble(end, row)).toString(format);
        // Constructing the item with the list as parent appends it and gives the list ownership.
        auto* item = new QListWidgetItem(text, form_.workshiftsList);
        item->setData(Qt::UserRole, QString::fromUtf8(MDRGetBytes(key, row)));
    }
}

void WorkshiftsDialog::apply()
{
    const QListWidgetItem* item = form_.workshiftsList->currentItem();
    const QString key = item ? item->data(Qt::UserRole).toString() : QString();
    // With nothing selected the window closes without a signal.
    if (!key.isEmpty())
        emit workshiftSelected(key);
    close();
}

void WorkshiftsDialog::keyPressEvent(QKeyEvent* event)
{
    switch (DialogTools::boundKey(event)) {
    case DialogTools::Key::Apply:
        // apply closes the window even when no shift is selected, so the key is ignored while the
        // button is disabled.
        if (form_.applyButton->isEnabled())
            apply();
        break;
    case DialogTools::Key::Close: close(); break;
    case DialogTools::Key::None: break;
    }
    CPopTemplate::keyPressEvent(event);
}

void WorkshiftsDialog::showEvent(QShowEvent* event)
{
    form_.applyButton->setEnabled(false);
    reloadWorkshifts();
    if (form_.workshiftsList->count() > 0)
        form_.workshiftsList->setCurrentRow(0);
    // An empty list may bring no row change signal, so the button state is set explicitly.
    updateStateControls();
    resize(300, 400);
    moveToCenter();
    CPopTemplate::showEvent(event);
}
