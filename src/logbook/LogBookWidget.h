// The records view: the log book of one department.
#pragma once

#include "LogBookTab.h"

#include <QString>

class LogBookWidget : public LogBookTab {
    Q_OBJECT
public:
    explicit LogBookWidget(QWidget* parent = nullptr);
    ~LogBookWidget() override;

    void init(COrvCliMod* module, LocationInfo* location) override;
    int MessageData(TEventNciParse* note) override;

    LocationInfo* locationInfo() const { return location; }
    // "<department>, <organisation>"
    QString title() const;
};
