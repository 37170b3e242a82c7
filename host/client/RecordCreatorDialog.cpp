#include "RecordCreatorDialog.h"

RecordCreatorDialog::RecordCreatorDialog(QWidget* parent, int flags) : CPopTemplate(parent, flags)
{
    setObjectName(QStringLiteral("RecordCreatorDialog"));
    setWindowTitle(tr("Запись оперативного журнала"));
    // The template chooser, filler and record writing come with the record operations.
}

void RecordCreatorDialog::init(COrvCliMod* module) { module_ = module; }

int RecordCreatorDialog::MessageData(TEventNciParse*) { return 0; }

void RecordCreatorDialog::setCurrentRecord(MDRData* record)
{
    const MDRField* key = record ? MDRFldByName(record, "KeyLink") : nullptr;
    recordKey_ = key && !MDRIsNull(key, record) ? MDRGetBytes(key, record) : QByteArray();
}
