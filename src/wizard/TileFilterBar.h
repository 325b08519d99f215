#pragma once
// The row of controls above the scan page's tiles that narrow and order what is shown: kind,
// state, the dates a picture was taken between, a least size, the order, and a part of the
// name to look for. Each change is applied at once.
#include <QWidget>

#include "wizard/FolderFilter.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QSpinBox;

class CTileFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit CTileFilterBar(QWidget* parent = nullptr);
    STileCriteria Criteria() const;
    ETileOrder Order() const;
    // Back to every tile in the order found (a new scan).
    void Reset();

    QComboBox* KindBox() const { return m_pKind; }
    QComboBox* StateBox() const { return m_pState; }
    QCheckBox* DatesBox() const { return m_pDates; }
    QDateEdit* FromEdit() const { return m_pFrom; }
    QDateEdit* ToEdit() const { return m_pTo; }
    QSpinBox* MinSizeBox() const { return m_pMinSize; }
    QComboBox* OrderBox() const { return m_pOrder; }
    QLineEdit* SearchEdit() const { return m_pSearch; }

signals:
    void Changed();

private:
    QComboBox* m_pKind;
    QComboBox* m_pState;
    QCheckBox* m_pDates;
    QDateEdit* m_pFrom;
    QDateEdit* m_pTo;
    QSpinBox* m_pMinSize;
    QComboBox* m_pOrder;
    QLineEdit* m_pSearch;
};
