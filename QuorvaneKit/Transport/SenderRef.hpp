#pragma once

// The sender a typed call or a handle is made through, as a parameter.

namespace quorvane {

class CommandSender;

// Binds a sender the caller keeps (`*client`, a named keyed sender) and a
// temporary one (`client->keyed("k")`) alike. The call or handle uses the
// sender only while it is being made, and keeps by value what it needs
// after that (a call's operation the client and the key, a handle the
// sender's retained() copy), so a temporary may end with the statement that
// made it. It refers to the sender: a parameter, never a member to keep.
class SenderRef {
 public:
  SenderRef(CommandSender& sender) noexcept : sender_(&sender) {}
  SenderRef(CommandSender&& sender) noexcept : sender_(&sender) {}

  CommandSender& operator*() const noexcept { return *sender_; }
  CommandSender* operator->() const noexcept { return sender_; }

 private:
  CommandSender* sender_;
};

}  // namespace quorvane
