// The About box: fixed size, centred on the main window; the link label turns
// red while the mouse is over it and opens the site in the browser.
#include "app/about.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace zd {

namespace {

// A label that shows a web link, light blue, red under the mouse.
class TLinkLabel : public QLabel {
 public:
  TLinkLabel(const QString& url, QWidget* parent) : QLabel(parent), url_(url) {
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignHCenter);
    setTextFormat(Qt::PlainText);
    setText(url);
    setAccessibleName(url);
    Colour("#8fc8ff");
  }

 protected:
  void enterEvent(QEnterEvent*) override { Colour("#ff3030"); }
  void leaveEvent(QEvent*) override { Colour("#8fc8ff"); }
  void mouseReleaseEvent(QMouseEvent*) override { QDesktopServices::openUrl(QUrl(url_)); }

 private:
  void Colour(const char* colour) {
    setStyleSheet(QString("color: %1; font-size: 13px; text-decoration: underline;").arg(colour));
  }
  QString url_;
};

QLabel* CentredLabel(const QString& text, int pixelHeight, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignHCenter);
  label->setStyleSheet(QString("color: silver; font-size: %1px;").arg(pixelHeight));
  return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  setModal(true);
  setFixedSize(402, 200);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  ProductName = CentredLabel("Zintar Dudode", 21, this);
  ProductName->setStyleSheet(ProductName->styleSheet() + " font-weight: bold;");
  Version = CentredLabel("Version 1.2", 13, this);
  MoreSoftware = CentredLabel("Get more software from", 11, this);
  SiteLink = new TLinkLabel(kMakerSite, this);
  OKButton = new QPushButton("OK", this);
  OKButton->setDefault(true);
  layout->addWidget(ProductName);
  layout->addWidget(Version);
  layout->addStretch();
  layout->addWidget(MoreSoftware);
  layout->addWidget(SiteLink);
  layout->addStretch();
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace zd
