#include "LogBookWidget.h"

void LogBookWidget::init(COrvCliMod* mod, LocationInfo* loc)
{
    module = mod;
    location = loc;
    initialised_ = true;
    // Loading, the records table, the dialogs and the connections follow here.
}
