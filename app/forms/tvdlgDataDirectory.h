// The dialog in which the user chooses the data directory (mode 0) or the history file
// directory (mode 1). What it decides lives in TvDirectoryDialog; the window shows it, asks the
// questions and closes. Made when needed and destroyed after use.
#pragma once

#include <QDialog>

#include <cstdint>

#include "tvdirectorydialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TdlgDataDirectory : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 392;
    static constexpr int kClientHeight = 122;

    TdlgDataDirectory(QWidget* pOwner, uint8_t uMode);

    uint8_t GetMode() const { return m_logic.GetMode(); }

    QLabel* lblDataorHistory;
    QLineEdit* edtDataDirectory;
    QPushButton* btnBrowse;
    QCheckBox* chkUseHistory;
    QPushButton* btnDefault;
    QPushButton* btnClearHistory;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void FormShow();
    void btnBrowseClick();
    void btnDefaultClick();
    void btnClearHistoryClick();
    void btnOkClick();
    void btnCancelClick();

    TvDirectoryDialog m_logic;
};
