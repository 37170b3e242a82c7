/*
 * Shows a message with an icon and one or two buttons, and passes the clicked button to a slot of
 * the parent. One box serves many messages: setMessage replaces the texts, icon and buttons, while
 * the button box and its connections live on. The caller then sizes and shows the box; showing
 * writes the message to the log, and each resize checks that the wrapped text still fits.
 */
#include "PopMessageBox.h"

#include "HostLog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

CPopMessageBox::CPopMessageBox(QWidget* parent) : CPopTemplate(parent, -1)
{
    setObjectName(QStringLiteral("CPopMessageBox"));

    iconLabel_ = new QLabel(this);
    iconLabel_->setObjectName(QStringLiteral("messageIcon"));
    iconLabel_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    textLabel_ = new QLabel(this);
    textLabel_->setObjectName(QStringLiteral("messageText"));
    textLabel_->setTextFormat(Qt::RichText);
    textLabel_->setWordWrap(true);
    textLabel_->setMinimumWidth(260);
    textLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    buttons_ = new QDialogButtonBox(this);
    buttons_->setObjectName(QStringLiteral("buttonBox"));
    buttons_->setCenterButtons(true);
    // The box closes itself first, so an answer slot may show the next message.
    connect(buttons_, &QDialogButtonBox::clicked, this, &QWidget::hide);

    auto* row = new QHBoxLayout;
    row->addWidget(iconLabel_);
    row->addWidget(textLabel_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons_);
}

CPopMessageBox::~CPopMessageBox() = default;

void CPopMessageBox::setMessage(const QString& title, const QString& text, int icon, int type, const char* slot)
{
    title_ = title;
    text_ = text;
    icon_ = icon;
    type_ = type;

    setWindowTitle(title);
    textLabel_->setText(text);

    // SP_CustomBase stands for "no icon" here; an icon value outside the three cases keeps it and
    // hides the label.
    QStyle::StandardPixmap pixmap = QStyle::SP_CustomBase;
    switch (icon) {
    case ErrorIcon: pixmap = QStyle::SP_MessageBoxCritical; break;
    case QuestionIcon: pixmap = QStyle::SP_MessageBoxQuestion; break;
    case WarningIcon: pixmap = QStyle::SP_MessageBoxWarning; break;
    default: break;
    }
    if (pixmap == QStyle::SP_CustomBase) {
        iconLabel_->clear();
        iconLabel_->hide();
    } else {
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        iconLabel_->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
        iconLabel_->show();
    }

    // Old buttons go later: setMessage may run inside a click of one of them.
    const QList<QAbstractButton*> old = buttons_->buttons();
    // buttons() returned a list of its own, so taking buttons out of the box does not disturb this
    // loop.
    for (QAbstractButton* b : old) {
        buttons_->removeButton(b);
        b->hide();
        b->deleteLater();
    }
    if (type == YesNoButtons) {
        QPushButton* yes = buttons_->addButton(QStringLiteral("Да"), QDialogButtonBox::YesRole);
        yes->setObjectName(QStringLiteral("yesButton"));
        QPushButton* no = buttons_->addButton(QStringLiteral("Нет"), QDialogButtonBox::NoRole);
        no->setObjectName(QStringLiteral("noButton"));
        yes->setDefault(true);
    } else {
        // Unknown types get the OK button too: a box must always be closable.
        QPushButton* ok = buttons_->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("okButton"));
        ok->setDefault(true);
    }

    // The constructor connected hide earlier, and Qt runs slots in the order they were connected,
    // so the box is already hidden when the answer slot starts. A null or empty slot adds no
    // connection.
    QObject* receiver = parent();
    if (receiver && slot && *slot)
        connect(buttons_, SIGNAL(clicked(QAbstractButton*)), receiver, slot);
    adjustSize();
}

QDialogButtonBox* CPopMessageBox::buttonBox() const { return buttons_; }

int CPopMessageBox::ButtonRole(QAbstractButton* button)
{
    if (!button)
        return QDialogButtonBox::InvalidRole;
    // Climbs the parents to the enclosing button box, so an answer slot needs nothing but the
    // button. removeButton clears a button's parent, so a slot must ask for the role before it
    // calls setMessage again; afterwards the result is InvalidRole.
    for (QObject* p = button->parent(); p; p = p->parent()) {
        if (auto* box = qobject_cast<QDialogButtonBox*>(p))
            return box->buttonRole(button);
    }
    return QDialogButtonBox::InvalidRole;
}

QString CPopMessageBox::title() const { return title_; }

QString CPopMessageBox::text() const { return text_; }

int CPopMessageBox::iconType() const { return icon_; }

int CPopMessageBox::buttonsType() const { return type_; }

void CPopMessageBox::showEvent(QShowEvent* event)
{
    CPopTemplate::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window, and are not logged again. The two-argument arg() fills both places in one pass, so a
    // "%2" inside the title stays as it is.
    if (!event->spontaneous())
        OrvHostLog(QStringLiteral("message box: %1: %2").arg(title_, text_));
}

void CPopMessageBox::resizeEvent(QResizeEvent* event)
{
    CPopTemplate::resizeEvent(event);
    // Callers give a fixed size; a text wrapped at that width may need more
    // lines than it leaves: grow rather than cut the message (or its question) off.
    const int needed = layout() ? layout()->totalHeightForWidth(width()) : -1;
    // Asked for 350 by 110 with a text that needs 140, the box becomes 350 by 140. The width
    // stays, so the resize event this causes finds the height sufficient and the growing stops.
    if (needed > height())
        resize(width(), needed);
}
