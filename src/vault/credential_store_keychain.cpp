// The Secret Service (or the platform's keychain) through QtKeychain.
// Windows has its own layer in credential_store_win.cpp.
#ifndef _WIN32
#include <QCoreApplication>
#include <QObject>
#include <QStringDecoder>
#include <QThread>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>

#include <qt6keychain/keychain.h>

#include "vault/credential_store.h"

namespace talvex::vault {
namespace {

// QtKeychain's jobs finish through the event loop, and the Secret Service
// client binds itself to the thread it first ran on: every job runs on this
// one thread, which lives as long as the process.
class KeychainThread {
 public:
  static KeychainThread& instance() {
    static KeychainThread* t = new KeychainThread();
    return *t;
  }

  // Runs `start` on the keychain thread; it must eventually call its
  // completion exactly once (from that thread). Jobs start one after another
  // in the order they were asked for, so a late save can never overtake a
  // later delete. A store that never answers fails the call after kJobLimit
  // instead of holding the caller (and the program's exit) forever.
  template <class Result, class Start>
  Result run(Start start, Result on_timeout) {
    auto done = std::make_shared<std::promise<Result>>();
    auto future = done->get_future();
    QMetaObject::invokeMethod(
        context_,
        [this, start = std::move(start), done]() mutable {
          queue_.push_back([start = std::move(start), done, this]() mutable {
            start([done, this](Result r) {
              done->set_value(std::move(r));
              busy_ = false;
              next();
            });
          });
          next();
        },
        Qt::QueuedConnection);
    if (future.wait_for(kJobLimit) != std::future_status::ready) return on_timeout;
    return future.get();
  }

 private:
  KeychainThread() {
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("talvex-keychain"));
    context_ = new QObject();
    context_->moveToThread(thread_);
    thread_->start();
  }
  // On the keychain thread only.
  void next() {
    if (busy_ || queue_.empty()) return;
    busy_ = true;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    job();
  }

  static constexpr std::chrono::seconds kJobLimit{10};
  QThread* thread_ = nullptr;
  QObject* context_ = nullptr;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

template <class Job>
void prepare(Job* job, const SessionEntry& entry) {
  job->setAutoDelete(false);
  job->setInsecureFallback(false);  // never a plain settings file
  job->setKey(qs(entry.user));
}

}  // namespace

ReadResult read_session_secret(const SessionEntry& entry) {
  return KeychainThread::instance().run<ReadResult>([entry](auto finish) {
    auto* job = new QKeychain::ReadPasswordJob(qs(entry.service));
    prepare(job, entry);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, finish](QKeychain::Job*) {
      ReadResult r;
      if (job->error() == QKeychain::EntryNotFound) {
        r.outcome = Outcome::NotFound;
      } else if (job->error() == QKeychain::NoError) {
        const QByteArray raw = job->binaryData();
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)strict(raw);
        if (!strict.hasError()) {
          r.outcome = Outcome::Done;
          r.text = raw.toStdString();
        }
      }
      job->deleteLater();
      finish(std::move(r));
    });
    job->start();
  }, ReadResult{Outcome::Failed, {}});
}

Outcome store_session_secret(const SessionEntry& entry, const std::string& text) {
  return KeychainThread::instance().run<Outcome>([entry, text](auto finish) {
    auto* job = new QKeychain::WritePasswordJob(qs(entry.service));
    prepare(job, entry);
    job->setTextData(QString::fromStdString(text));
    QObject::connect(job, &QKeychain::Job::finished, job, [job, finish](QKeychain::Job*) {
      const Outcome o = job->error() == QKeychain::NoError ? Outcome::Done : Outcome::Failed;
      job->deleteLater();
      finish(o);
    });
    job->start();
  }, Outcome::Failed);
}

Outcome erase_session_secret(const SessionEntry& entry) {
  return KeychainThread::instance().run<Outcome>([entry](auto finish) {
    auto* job = new QKeychain::DeletePasswordJob(qs(entry.service));
    prepare(job, entry);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, finish](QKeychain::Job*) {
      const auto e = job->error();
      const Outcome o = e == QKeychain::NoError ? Outcome::Done : e == QKeychain::EntryNotFound ? Outcome::NotFound
                                                                                                 : Outcome::Failed;
      job->deleteLater();
      finish(o);
    });
    job->start();
  }, Outcome::Failed);
}

}  // namespace talvex::vault
#endif
