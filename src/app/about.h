// TAboutBox: the modal About box with the product name, its version and a link
// to the maker's web site.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace zd {

// The maker's web site, opened by the About box's link.
inline constexpr const char* kMakerSite = "https://www.travok.com/";

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* MoreSoftware = nullptr;
  QLabel* SiteLink = nullptr;
  QPushButton* OKButton = nullptr;
};

}  // namespace zd
