// The suggested citation of the database, with this program's version and release date. Made
// once at program start and shown modally on request.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TfrmCitation : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCitation(QWidget* pParent = nullptr);
    ~TfrmCitation() override;

    QLabel* Label5;
    QLabel* lblCitation;
    QPushButton* btnOk;

private:
    void SetCitationText();
    void btnOkClick();
};
