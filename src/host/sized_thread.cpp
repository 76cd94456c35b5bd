/*
 * Starts one thread with a chosen stack size, runs the caller's function on it and blocks until it
 * returns, using either the Windows or the pthread calls. Function and argument travel in a Job on
 * the caller's stack, so the wait also keeps that Job alive. False means the function never ran,
 * and only then is the error text written.
 */
#include "host/sized_thread.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <pthread.h>
#endif

namespace talvex {
namespace {

struct Job {
  void (*body)(void*);
  void* arg;
};

#ifdef _WIN32
unsigned __stdcall thread_main(void* raw) {
  auto* job = static_cast<Job*>(raw);
  job->body(job->arg);
  return 0;
}

// Only newer Windows names threads; older ones simply run them unnamed.
void name_thread(HANDLE thread, const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
  if (!set) return;
  // Widens char by char, which is right for ASCII names.
  const std::wstring wide(name, name + std::strlen(name));
  set(thread, wide.c_str());
}
#else
void* thread_main(void* raw) {
  auto* job = static_cast<Job*>(raw);
  job->body(job->arg);
  return nullptr;
}
#endif

}  // namespace

bool run_on_sized_thread(std::size_t stack_bytes, const char* name, void (*body)(void*), void* arg,
                         std::string& error) {
  Job job{body, arg};
#ifdef _WIN32
  // The size is the stack's reservation, not only what is committed at start.
  const auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, &job,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    error = std::strerror(errno);
    return false;
  }
  const auto thread = reinterpret_cast<HANDLE>(handle);
  name_thread(thread, name);
  WaitForSingleObject(thread, INFINITE);
  // _beginthreadex leaves closing the handle to its caller.
  CloseHandle(thread);
#else
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, thread_main, &job);
  // Done before the check so both outcomes release it; the started thread no longer needs it.
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // pthread_create returns its error code instead of setting errno.
    error = std::strerror(rc);
    return false;
  }
  // Linux accepts at most 15 characters: "talvex-config" has 13 and fits.
  pthread_setname_np(thread, name);
  pthread_join(thread, nullptr);
#endif
  return true;
}

}  // namespace talvex
