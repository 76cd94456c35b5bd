#pragma once
#include <QWidget>

#include "config/config.h"

class QWebEngineView;
class QWebEngineProfile;

namespace talvex {

// Window "main": frameless (the page draws its own title bar), with a thin
// border of our own that gives the window system's resize edges back.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  MainWindow(const AppConfig& config, QWebEngineProfile* profile);

  QWebEngineView* view() const { return view_; }
  const QString& label() const { return label_; }

 signals:
  void resized(int width, int height);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  Qt::Edges edgesAt(const QPoint& pos) const;
  void updateMargins();

  QWebEngineView* view_ = nullptr;
  QString label_;
};

}  // namespace talvex
