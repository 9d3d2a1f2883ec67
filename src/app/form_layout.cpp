// The main window's controls as they are at start-up: the toolbar of ten
// buttons (all visible at the designed size: a row of buttons, not a tool bar
// with an overflow menu), the options bar, the image view, the status line, the
// hidden progress panel, the right-button menu and the About box. Every control
// carries its caption as accessible name, so screen readers find it.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/about.h"
#include "app/unit1.h"

// Q_INIT_RESOURCE has to be invoked outside any namespace, so it sits in this free function. It
// registers the compiled resources so that the ":/" paths for the style sheet, the window icon and
// the button glyphs resolve.
static void InitResources() { Q_INIT_RESOURCE(app); }

namespace zd {

namespace {

// Builds one toolbar button of fixed height 45. The glyph name picks its icon from the resources,
// e.g. "zoom-in" gives ":/zoom-in.svg", and the caption doubles as accessible name. Width varies
// per caller: 45 for the square buttons, 80 for Revert and 143 for Start.
QToolButton* ToolbarButton(QWidget* parent, const char* name, const char* caption, const char* tooltip,
                           const char* glyph, int width, Qt::ToolButtonStyle style) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(caption);
  b->setToolTip(tooltip);
  b->setAccessibleName(caption);
  b->setIcon(QIcon(QString(":/%1.svg").arg(glyph)));
  b->setIconSize(QSize(16, 16));
  b->setToolButtonStyle(style);
  b->setFixedSize(width, 45);
  // The buttons never take keyboard focus, so clicking one leaves the focus where it was.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

// A null dialogs pointer is replaced by a default TDialogs, and an empty settings path falls back
// to SettingsFilePath(), so a caller may supply either, both or neither.
TForm1::TForm1(std::shared_ptr<TDialogs> dialogs, QString settingsPath)
    : dialogs_(dialogs ? std::move(dialogs) : std::make_shared<TDialogs>()),
      settingsPath_(settingsPath.isEmpty() ? SettingsFilePath() : std::move(settingsPath)) {
  InitResources();
  QFile sheet(":/style.qss");
  // A style sheet that cannot be opened is skipped silently; the window then keeps Qt's default
  // look.
  if (sheet.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromUtf8(sheet.readAll()));
  setObjectName("Form1");
  setWindowTitle("Zintar Dudode");
  setWindowIcon(QIcon(":/zintar-dudode.svg"));
  setAcceptDrops(true);
  // The order matters. BuildControls creates imageView1_, the slider and every button before the
  // popup menu connects to the view and ConnectHandlers wires their signals. ApplyPhase(StartUp)
  // then sets each control's enabled state before FormCreate runs.
  BuildControls();
  BuildPopupMenu();
  BindOpacityTrackBar(imageView1_->View(), trackBar_);
  // Copies made through the hidden second view's processor land in this window's clipboard_
  // member, which is what SelCopyToClip in CopyBtnClick writes to.
  imageView2_.View().Proc().Clipboard = &clipboard_;
  ConnectHandlers();
  ApplyPhase(TPhase::StartUp);
  FormCreate();
}

TForm1::~TForm1() {
  // A conversion still running finishes before the view it works on goes.
  if (worker_.joinable()) worker_.join();
  // Clearing the callback keeps trackBar_ from calling into this window while the rest of it is
  // being destroyed.
  trackBar_.OnChange = nullptr;
}

void TForm1::BuildControls() {
  auto* client = new QWidget(this);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  TopBar = new QWidget(client);
  TopBar->setObjectName("TopBar");
  TopBar->setAttribute(Qt::WA_StyledBackground);
  TopBar->setFixedHeight(55);
  auto* bar = new QHBoxLayout(TopBar);
  bar->setContentsMargins(4, 5, 4, 5);
  bar->setSpacing(2);
  const auto under = Qt::ToolButtonTextUnderIcon;
  OpenButton = ToolbarButton(TopBar, "OpenButton", "Open", "Open Image", "open", 45, under);
  SaveButton = ToolbarButton(TopBar, "SaveButton", "Save", "Save Image", "save", 45, under);
  PrintButton = ToolbarButton(TopBar, "PrintButton", "Print", "Print Image", "print", 45, under);
  CopyButton = ToolbarButton(TopBar, "CopyButton", "Copy", "Copy to Clipboard", "copy", 45, under);
  ZoomInButton = ToolbarButton(TopBar, "ZoomInButton", "In", "Zoom In", "zoom-in", 45, under);
  ZoomOutButton = ToolbarButton(TopBar, "ZoomOutButton", "Out", "Zoom Out", "zoom-out", 45, under);
  Zoom100Button = ToolbarButton(TopBar, "Zoom100Button", "100%", "Zoom 100%", "zoom-100", 45, under);
  ZoomFitButton = ToolbarButton(TopBar, "ZoomFitButton", "Fit", "Fit to Window", "zoom-fit", 45, under);
  RevertButton = ToolbarButton(TopBar, "RevertButton", "Revert", "Revert", "revert", 80, Qt::ToolButtonTextBesideIcon);
  StartButton = ToolbarButton(TopBar, "StartButton", "Start Conversion", "Start Conversion", "start", 143,
                              Qt::ToolButtonTextBesideIcon);
  StartButton->setLayoutDirection(Qt::RightToLeft);  // the glyph right of the caption
  // The order of addWidget is the left-to-right order on screen. The stretch after them keeps the
  // buttons packed at the left when the window widens.
  for (QToolButton* b : {OpenButton, SaveButton, PrintButton, CopyButton, ZoomInButton, ZoomOutButton, Zoom100Button,
                         ZoomFitButton, RevertButton, StartButton})
    bar->addWidget(b);
  bar->addStretch();
  column->addWidget(TopBar);

  OptionsPanel = new QWidget(client);
  OptionsPanel->setObjectName("OptionsPanel");
  OptionsPanel->setAttribute(Qt::WA_StyledBackground);
  OptionsPanel->setFixedHeight(31);
  auto* options = new QHBoxLayout(OptionsPanel);
  options->setContentsMargins(8, 3, 8, 3);
  options->setSpacing(10);
  AutoEnhance = new QCheckBox("Auto Enhance", OptionsPanel);
  AutoEnhance->setObjectName("AutoEnhance");
  AutoEnhance->setAccessibleName("Auto Enhance");
  AutoEnhance->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  ColourCombo = new QComboBox(OptionsPanel);
  ColourCombo->setObjectName("ColourCombo");
  ColourCombo->setFixedWidth(144);
  // The combo's item index is the style number later passed to ColourComboChange, so items are
  // added in style order from 0 to kStyleCount - 1.
  for (int i = 0; i < kStyleCount; ++i) ColourCombo->addItem(StyleCaption(i));
  OpacityText = new QLabel("Opacity :", OptionsPanel);
  OpacityText->setObjectName("OpacityText");
  OpacityTrackBar = new QSlider(Qt::Horizontal, OptionsPanel);
  OpacityTrackBar->setObjectName("OpacityTrackBar");
  OpacityTrackBar->setAccessibleName("Opacity :");
  OpacityTrackBar->setFixedWidth(150);
  // Range and starting value come from TOpacityTrackBar, so the slider and the model start in
  // agreement. Afterwards SyncTrackBar copies the model into the slider.
  OpacityTrackBar->setRange(TOpacityTrackBar::kMin, TOpacityTrackBar::kMax);
  OpacityTrackBar->setTickPosition(QSlider::NoTicks);
  OpacityTrackBar->setValue(trackBar_.Position());
  OpacityText->setBuddy(OpacityTrackBar);
  options->addWidget(AutoEnhance);
  options->addWidget(ColourCombo);
  options->addWidget(OpacityText);
  options->addWidget(OpacityTrackBar);
  options->addStretch();
  column->addWidget(OptionsPanel);

  imageView1_ = new TImageViewWidget(client);
  imageView1_->setObjectName("ImageView1");
  imageView1_->setAccessibleName("Image");
  // With a custom policy, a right click makes the view emit customContextMenuRequested, which
  // BuildPopupMenu turns into the popup.
  imageView1_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Stretch factor 1 gives the view all the height the fixed-height bars leave over.
  column->addWidget(imageView1_, 1);
  setCentralWidget(client);

  statusBar()->setObjectName("StatusBar");
  statusBar()->setSizeGripEnabled(true);
  statusBar()->setFixedHeight(22);

  // The progress panel floats over the window's client area, hidden.
  ProgressPanel = new QFrame(this);
  ProgressPanel->setObjectName("ProgressPanel");
  // PlaceProgressPanel centres the panel by this fixed width, and the label and bar below are
  // placed at absolute positions inside it.
  ProgressPanel->setFixedSize(330, 90);
  ProgressLabel = new QLabel("Conversion in progress, please wait ...", ProgressPanel);
  ProgressLabel->setObjectName("ProgressLabel");
  ProgressLabel->setAlignment(Qt::AlignCenter);
  ProgressLabel->setGeometry(0, 16, 330, 24);
  sProgressBar1 = new QProgressBar(ProgressPanel);
  sProgressBar1->setObjectName("sProgressBar1");
  sProgressBar1->setAccessibleName("Conversion progress");
  sProgressBar1->setRange(0, 100);
  sProgressBar1->setTextVisible(false);
  sProgressBar1->setGeometry(25, 52, 280, 19);
  sProgressBar1->hide();
  ProgressPanel->hide();

  AboutBox = new TAboutBox(this);
  AboutBox->hide();

  move(0, 0);
  // The designed size is also the minimum. At 462 pixels high, the 55-pixel top bar, the 31-pixel
  // options bar and the 22-pixel status line leave 354 for the view, the size the benchmark gives
  // its widget.
  resize(642, 462);
  setMinimumSize(642, 462);
}

void TForm1::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // Each menu entry routes its trigger through Run, so it is ignored during a conversion and its
  // exceptions end in the error box. The action is returned so that ApplyPhase can enable or
  // disable it.
  auto entry = [this](const char* caption, const char* glyph, void (TForm1::*handler)()) {
    QAction* a = PopupMenu1->addAction(QIcon(QString(":/%1.svg").arg(glyph)), caption);
    connect(a, &QAction::triggered, this, [this, handler] { Run([this, handler] { (this->*handler)(); }); });
    return a;
  };
  Rotate90cw = entry("Rotate 90 CW", "rotate-cw", &TForm1::Rotate90cwClick);
  Rotate90ccw = entry("Rotate 90 CCW", "rotate-ccw", &TForm1::Rotate90ccwClick);
  Rotate180 = entry("Rotate 180", "rotate-180", &TForm1::Rotate180Click);
  PopupMenu1->addSeparator();
  FlipHorizontal = entry("Flip Horizontal", "flip-horizontal", &TForm1::FlipHorizontalClick);
  FlipVertical = entry("Flip Vertical", "flip-vertical", &TForm1::FlipVerticalClick);
  PopupMenu1->addSeparator();
  QAction* about = PopupMenu1->addAction(QIcon(":/about.svg"), "About Zintar Dudode");
  connect(about, &QAction::triggered, this, [this] { Run([this] { About1Click(); }); });
  connect(imageView1_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(imageView1_->mapToGlobal(at)); });
}

void TForm1::ConnectHandlers() {
  // The same wrapping serves the buttons: every click goes through Run, which returns at once
  // while a conversion runs.
  auto click = [this](QToolButton* button, void (TForm1::*handler)()) {
    connect(button, &QToolButton::clicked, this, [this, handler] { Run([this, handler] { (this->*handler)(); }); });
  };
  click(OpenButton, &TForm1::OpenBtnClick);
  click(SaveButton, &TForm1::SaveAsBtnClick);
  click(PrintButton, &TForm1::Print1Click);
  click(CopyButton, &TForm1::CopyBtnClick);
  click(ZoomInButton, &TForm1::ZoomInButtonClick);
  click(ZoomOutButton, &TForm1::ZoomOutButtonClick);
  click(Zoom100Button, &TForm1::Zoom100ButtonClick);
  click(ZoomFitButton, &TForm1::ZoomFitButtonClick);
  click(RevertButton, &TForm1::RevertButtonClick);
  click(StartButton, &TForm1::StartButtonClick);
  // Style and opacity changes also pass through Run. SyncTrackBar sets the slider under a
  // QSignalBlocker, so its setValue does not come back here as a new valueChanged.
  connect(ColourCombo, &QComboBox::currentIndexChanged, this, [this] { Run([this] { ColourComboChange(); }); });
  connect(OpacityTrackBar, &QSlider::valueChanged, this,
          [this](int value) { Run([this, value] { OpacityTrackBarChange(value); }); });
  connect(imageView1_, &TImageViewWidget::ZoomIn, this, [this] { Run([this] { ImageView1ZoomIn(); }); });
  connect(imageView1_, &TImageViewWidget::ZoomOut, this, [this] { Run([this] { ImageView1ZoomOut(); }); });
  // Progress arrives while a conversion runs, so it bypasses the command guard.
  connect(imageView1_, &TImageViewWidget::Progress, this, &TForm1::ImageView1Progress);
}

}  // namespace zd
