// The product information page of the information mode: which product an
// effect belongs to, the program's and the effect manager's own versions,
// outside parties' notices, and the options the effect side reads from the
// settings ("Forced CPU", "Knobs Drag Vertical").
#pragma once

#include "common/CVVersion.h"

#include <QFrame>

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;

class CInfoPage : public QFrame {
    Q_OBJECT

public:
    // Bit of the flags that hides every option.
    static constexpr uint32_t kNoOptionsFlag = 4;

    explicit CInfoPage(QWidget* parent = nullptr);
    ~CInfoPage() override;

    void SetProduct(const QString& family, const QString& host, const QString& libraryPath, const QString& managerPath,
                    uint32_t flags);

    static QString VersionText(const CVVersion& version);
    // "yes" or "true" (exactly) under the family's key, or "Common" for none.
    static bool ReadYesNo(const QString& family, const QString& name);
    static void WriteYesNo(const QString& family, const QString& name, bool on);

    QLabel* productLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* copyrightLabel = nullptr;
    QCheckBox* familyGpuBox = nullptr;
    QCheckBox* allGpuBox = nullptr;
    QCheckBox* knobsBox = nullptr;
    QString family;
    QString host;
    QLabel* managerNameLabel = nullptr;
    QLabel* managerVersionLabel = nullptr;
    QLabel* familyWarning = nullptr;
    QLabel* allWarning = nullptr;
    QGroupBox* optionsBox = nullptr;
    QLabel* fontNotice = nullptr;
    QLabel* programNameLabel = nullptr;
    QLabel* programVersionLabel = nullptr;
    QLabel* toolkitNotice = nullptr;

signals:
    void PageHidden();

public slots:
    void DisableGpuForAllProducts(bool disable);
    void DisableGpuForCurrentFamily(bool disable);
    void SetKnobsDragVertical(bool vertical);
};
