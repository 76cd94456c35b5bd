/*
 * Hosts the web view in a window that may lack system decorations. A frameless window keeps a thin
 * margin around the view, where mouse events reach the window itself and start a system resize;
 * the margin goes when the window is maximized or full screen.
 */
#include "host/main_window.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

namespace talvex {
namespace {
constexpr int kEdge = 5;
}

MainWindow::MainWindow(const AppConfig& config, QWebEngineProfile*)
    : label_(QString::fromStdString(config.window.label)) {
  setWindowTitle(QString::fromStdString(config.window.title));
  if (!config.window.decorations) setWindowFlag(Qt::FramelessWindowHint, true);
  setMinimumSize(config.window.min_width, config.window.min_height);
  resize(config.window.width, config.window.height);
  // Without tracking, moves arrive only while a button is held, and the cursor would not change on
  // hover.
  setMouseTracking(true);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  view_ = new QWebEngineView(this);
  layout->addWidget(view_);
  // Needs the layout and the frameless flag, both set above.
  updateMargins();
}

void MainWindow::updateMargins() {
  const bool edges = windowFlags().testFlag(Qt::FramelessWindowHint) && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
  const int m = edges ? kEdge : 0;
  layout()->setContentsMargins(m, m, m, m);
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) updateMargins();
  QWidget::changeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized(width(), height());
}

// The left margin stands for all four: at zero there are no resize edges. In a window 1000 wide, x
// from 0 to 4 is left and from 995 is right; a corner sets two flags.
Qt::Edges MainWindow::edgesAt(const QPoint& p) const {
  Qt::Edges e;
  if (layout()->contentsMargins().left() == 0) return e;
  if (p.x() < kEdge) e |= Qt::LeftEdge;
  if (p.x() >= width() - kEdge) e |= Qt::RightEdge;
  if (p.y() < kEdge) e |= Qt::TopEdge;
  if (p.y() >= height() - kEdge) e |= Qt::BottomEdge;
  return e;
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  const Qt::Edges e = edgesAt(event->position().toPoint());
  // windowHandle() is null until the native window exists.
  if (event->button() == Qt::LeftButton && e && windowHandle()) {
    windowHandle()->startSystemResize(e);
    return;
  }
  QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  const Qt::Edges e = edgesAt(event->position().toPoint());
  if ((e & Qt::LeftEdge && e & Qt::TopEdge) || (e & Qt::RightEdge && e & Qt::BottomEdge)) setCursor(Qt::SizeFDiagCursor);
  else if ((e & Qt::RightEdge && e & Qt::TopEdge) || (e & Qt::LeftEdge && e & Qt::BottomEdge)) setCursor(Qt::SizeBDiagCursor);
  else if (e & (Qt::LeftEdge | Qt::RightEdge)) setCursor(Qt::SizeHorCursor);
  else if (e & (Qt::TopEdge | Qt::BottomEdge)) setCursor(Qt::SizeVerCursor);
  else unsetCursor();
  QWidget::mouseMoveEvent(event);
}

}  // namespace talvex
