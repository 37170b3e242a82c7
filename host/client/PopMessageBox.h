// The host's message box: title, rich text, an icon and OK or Yes/No buttons.
#pragma once

#include "PopTemplate.h"

#include <QString>

class QAbstractButton;
class QDialogButtonBox;
class QLabel;

class CPopMessageBox : public CPopTemplate {
    Q_OBJECT
public:
    enum Icon { NoIcon = 0, ErrorIcon = 1, QuestionIcon = 2, WarningIcon = 3 };
    enum Buttons { OkButtons = 2, YesNoButtons = 5 };
    using TMessageBoxIcon = Icon;
    using TMessageBoxType = Buttons;

    explicit CPopMessageBox(QWidget* parent);
    ~CPopMessageBox() override;

    // slot: a SLOT()-style signature of the parent, connected to buttonBox()'s
    // clicked(QAbstractButton*). Every call adds a connection; callers remove old ones.
    void setMessage(const QString& title, const QString& text, int icon, int type, const char* slot);

    QDialogButtonBox* buttonBox() const;
    // The QDialogButtonBox::ButtonRole of the button in its box (Yes 5, No 6, Accept 0), -1 when none.
    static int ButtonRole(QAbstractButton* button);

    QString title() const;
    QString text() const;
    int iconType() const;
    int buttonsType() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* iconLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QString title_;
    QString text_;
    int icon_ = NoIcon;
    int type_ = OkButtons;
};
