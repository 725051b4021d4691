// Notifications: what a control reports to its window ("click", "selectchanged", "windowinit",
// ...), and the delegates a window binds to one control's notifyEvents.
//
// Delivery order (CSkinHostUI::SendNotification): the sender's delegates in the order they were
// added, stopping at the first that returns false; then every window-level listener, whatever
// the delegates returned.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skin/SkinValues.h"

namespace skin {

class CControlUI;

struct SkinNotification {
  std::wstring type;
  std::wstring virtualWnd;  // empty in the installer
  CControlUI* sender = nullptr;
  uint64_t timestamp = 0;  // milliseconds
  Point mouse;             // client coordinates of the last mouse message
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// A window-level listener.
class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(SkinNotification& notification) = 0;
};

class CDelegateBase {
 public:
  virtual ~CDelegateBase() = default;
  virtual bool Invoke(SkinNotification& notification) = 0;
  virtual bool Equals(const CDelegateBase& other) const = 0;
  virtual std::unique_ptr<CDelegateBase> Copy() const = 0;
};

// An object and one of its member functions; two delegates are equal when both are.
template <class Object>
class CDelegate : public CDelegateBase {
 public:
  using Function = bool (Object::*)(SkinNotification&);
  CDelegate(Object* object, Function function) : object_(object), function_(function) {}

  bool Invoke(SkinNotification& notification) override { return (object_->*function_)(notification); }
  bool Equals(const CDelegateBase& other) const override {
    auto* same = dynamic_cast<const CDelegate*>(&other);
    return same && same->object_ == object_ && same->function_ == function_;
  }
  std::unique_ptr<CDelegateBase> Copy() const override { return std::make_unique<CDelegate>(*this); }

 private:
  Object* object_;
  Function function_;
};

// An object's handler for one type of notification ("click", "selectchanged"): called with
// nothing for notifications of that type, and always lets the notification go on. Two are equal
// when object, handler and type are. What WindowImplBase::BindClick binds.
template <class Object>
class CNotificationHandler : public CDelegateBase {
 public:
  using Function = void (Object::*)();
  CNotificationHandler(Object* object, std::wstring_view type, Function function)
      : object_(object), type_(type), function_(function) {}

  bool Invoke(SkinNotification& notification) override {
    if (notification.type == type_) (object_->*function_)();
    return true;
  }
  bool Equals(const CDelegateBase& other) const override {
    auto* same = dynamic_cast<const CNotificationHandler*>(&other);
    return same && same->object_ == object_ && same->function_ == function_ && same->type_ == type_;
  }
  std::unique_ptr<CDelegateBase> Copy() const override {
    return std::make_unique<CNotificationHandler>(*this);
  }

 private:
  Object* object_;
  std::wstring type_;
  Function function_;
};

// The delegate list of one control.
class CEventSource {
 public:
  // Adding a delegate that is already in the list does nothing; otherwise a copy is appended.
  void Add(const CDelegateBase& delegate);
  void Remove(const CDelegateBase& delegate);
  size_t Count() const { return delegates_.size(); }
  // Calls the delegates in order; false as soon as one returns false.
  bool Invoke(SkinNotification& notification);

 private:
  std::vector<std::unique_ptr<CDelegateBase>> delegates_;
};

}  // namespace skin
