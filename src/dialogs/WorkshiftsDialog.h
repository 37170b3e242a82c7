// Chooses one of the department's closed shifts for the records view.
#pragma once

#include <PopTemplate.h>

#include <QString>

class QKeyEvent;
class QListWidget;
class QPushButton;
class QShowEvent;

class WorkshiftsDialog : public CPopTemplate {
    Q_OBJECT
public:
    WorkshiftsDialog(QWidget* parent, int flags);
    ~WorkshiftsDialog() override;

    // Set before showing the window, because the list is loaded for this department in showEvent.
    // Changing it while the window is open has no effect until the next reload.
    void setDepartmentKey(const QString& key) { departmentKey_ = key; }
    QListWidget* list() const { return form_.workshiftsList; }

public slots:
    void updateStateControls();
    void reloadWorkshifts();
    void apply();

signals:
    // Emitted before the window closes, with the KeyLink of the selected shift; cancelling emits
    // nothing.
    void workshiftSelected(const QString& keyLink);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Form {
        QListWidget* workshiftsList = nullptr;
        QPushButton* applyButton = nullptr;
        QPushButton* cancelButton = nullptr;
    } form_;
    QString departmentKey_;
};
