#include "skin/Notify.h"

#include <algorithm>

namespace skin {

void CEventSource::Add(const CDelegateBase& delegate) {
  for (const auto& existing : delegates_) {
    if (existing->Equals(delegate)) return;
  }
  delegates_.push_back(delegate.Copy());
}

void CEventSource::Remove(const CDelegateBase& delegate) {
  std::erase_if(delegates_, [&delegate](const auto& existing) { return existing->Equals(delegate); });
}

bool CEventSource::Invoke(SkinNotification& notification) {
  // A delegate may bind or unbind others while it runs: walk by index over what is there.
  for (size_t i = 0; i < delegates_.size(); ++i) {
    if (!delegates_[i]->Invoke(notification)) return false;
  }
  return true;
}

}  // namespace skin
