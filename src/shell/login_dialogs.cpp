/*
 * Builds the Qt views of the login. LoginDialog copies its two entries into a LoginController and
 * asks it on OK, and its welcome picture opens the notes viewer through WELMESS. FINISH runs the
 * exit dialog and reports whether OK ended it. Pictures come from paths below the table folder via
 * libraryPicturePath, and every dialog is sized through the one shared geometry object.
 */
#include "shell/login_dialogs.h"

#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>

#include "data/dbf/paths.h"

namespace wb {

namespace {
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
const kit::DialogGeometry kGeometry;
}  // namespace

std::string libraryPicturePath(const std::string& tableFolder, const std::string& file) {
  return resolvePath(tableFolder + file);
}

PictureLabel::PictureLabel(const std::string& hostPath, QWidget* parent) : QLabel(parent) {
  QPixmap pix(qs(hostPath));
  // A file that cannot be loaded gives a null pixmap, and the label stays without a picture.
  if (!pix.isNull()) setPixmap(pix);
  setScaledContents(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFrameShape(QFrame::NoFrame);
}

void PictureLabel::mousePressEvent(QMouseEvent* e) {
  // Only a left click with a handler set is consumed; any other press goes to QLabel's own
  // handling.
  if (e->button() == Qt::LeftButton && onClick) {
    onClick();
    return;
  }
  QLabel::mousePressEvent(e);
}

LoginDialog::LoginDialog(LoginController& controller, const DialogContext& ctx)
    : kit::FormDialog(ctx.labels.label("MMENU_TITLE", "KOVRA SOFTWARE"), kGeometry.extent(0, 0, 330, 370), kGeometry,
                      ctx.parent),
      controller_(controller),
      ctx_(ctx) {
  picture_ = new PictureLabel(libraryPicturePath(ctx.tableFolder, "library\\welcome.bmp"), this);
  picture_->setGeometry(kit::DialogGeometry::toQRect(geometry().control(5, 5, 175, 100)));
  picture_->setCursor(Qt::PointingHandCursor);
  // The lambda reads the dialog's own copy ctx_, not the caller's context, and makes this dialog
  // the notes viewer's parent.
  picture_->onClick = [this] { WELMESS(DialogContext{ctx_.labels, ctx_.tableFolder, this}); };

  addText(ctx.labels.label("MPROC_USER", "Username"), 110, 40);
  // Width 6 matches the six-character code and password strings the controller holds.
  code_ = addEntry("code", 110, 100, 50, 12, kit::EditBuffer(kit::Picture::parse("@!"), 6));
  code_->setValue(controller_.code);
  addText(ctx.labels.label("MBUTT_PASS", "Password"), 125, 40);
  password_ = addEntry("password", 125, 100, 50, 12, kit::EditBuffer(kit::Picture::parse("@!"), 6));
  password_->setValue(controller_.password);
  password_->setMasked(true);
  ok_ = addButton("ok", ctx.labels.label("MBUTT_OK", "OK"), 145, 50, 30, 12, [this] {
    controller_.code = code_->value();
    controller_.password = password_->value();
    // When ok() fails the dialog stays open, and both entries keep what was typed.
    if (controller_.ok()) end(kit::FormResult::Accepted);
  });
  cancel_ = addButton("cancel", ctx.labels.label("MBUTT_CANCEL", "Cancel"), 145, 110, 30, 12,
                      [this] { end(kit::FormResult::Cancelled); }, kit::ButtonRole::Cancel);
}

NotesDialog::NotesDialog(const std::string& text, const DialogContext& ctx)
    : kit::FormDialog(ctx.labels.label("MMENU_TITLE", "KOVRA SOFTWARE"), kGeometry.extent(0, 0, 420, 560), kGeometry,
                      ctx.parent) {
  auto* box = new QPlainTextEdit;
  box->setPlainText(qs(text));
  addOther("notes", box, 10, 10, 260, 170);
  // The box's text is never read back, so edits made in it are lost when the dialog ends.
  addButton("ok", ctx.labels.label("MBUTT_OK", "OK"), 190, 100, 70, 14, [this] { end(kit::FormResult::Cancelled); },
            kit::ButtonRole::Cancel);
}

bool WELMESS(const DialogContext& ctx) {
  std::optional<std::string> text = readNotesFile(ctx.tableFolder);
  if (!text) return false;
  NotesDialog dlg(*text, ctx);
  dlg.run();
  // The result is false both when the notes were shown and when there was no file.
  return false;
}

FinishDialog::FinishDialog(const DialogContext& ctx)
    : kit::FormDialog(ctx.labels.label("MMENU_EXIT", "Exit From Program"), kGeometry.extent(0, 0, 230, 270), kGeometry,
                      ctx.parent) {
  auto* picture = new PictureLabel(libraryPicturePath(ctx.tableFolder, "library\\goodbye.bmp"), this);
  picture->setGeometry(kit::DialogGeometry::toQRect(geometry().control(5, 5, 125, 60)));
  QLabel* text = addText(ctx.labels.label("MMENU_EXIT", "Exit From Program"), 70, 10, 120, 12);
  text->setAlignment(Qt::AlignCenter);
  ok_ = addButton("ok", ctx.labels.label("MBUTT_OK", "OK"), 90, 25, 30, 12, [this] {
    confirmed_ = true;
    end(kit::FormResult::Accepted);
  });
  cancel_ = addButton("cancel", ctx.labels.label("MBUTT_CANCEL", "Cancel"), 90, 75, 30, 12,
                      [this] { end(kit::FormResult::Cancelled); }, kit::ButtonRole::Cancel);
}

bool FINISH(const DialogContext& ctx) {
  FinishDialog dlg(ctx);
  dlg.run();
  // confirmed_ turns true only in the OK handler, so any other way the dialog ends yields false.
  return dlg.confirmed();
}

}  // namespace wb
