// The converter module: turns the previous generation's templates and
// parameters into the log book's.
#pragma once

#include <OrvCliMod.h>

class COrvConverter : public COrvCliMod {
    Q_OBJECT
public:
    explicit COrvConverter(COrvCliApp* app);
    ~COrvConverter() override;

    bool ModuleStart() override;
    void ModuleStop() override;
    int MessageOn() override;
    int MessageData(KELCliParam* message) override;
    void AppIdleEvent() override;

    void setModuleName(const QString& name);
};
