// Listeners that bind one member function of an owning object (an
// expression, a constraint, a network, the objective cut) with zero, one or
// two stored arguments. A variable calling the listener calls the owner's
// member with those arguments; nothing comes from the variable itself.
//
// V listeners bind a member without result and always report no change; B
// listeners bind a member returning whether it changed a domain, which the
// lazy local fix-point uses to decide on a further pass. The digit is the
// number of bound arguments. A bound argument is either a variable pointer
// (printed with the variable's short form) or an unsigned index.
//
// Construction: (owner, member, member name, bound arguments...). The member
// name is a diagnostic of the construction site; the printed form always
// reads "_member_" in its place. The model owns every listener
// (SModel::addListener); variables keep plain pointers to them.
#pragma once

#include <string>
#include <type_traits>

#include "scheduling/engine/SObject.h"

namespace vorlan {

namespace slisten {

// The printed form of a bound argument: a variable's short form, or an index
// in unsigned decimal.
template <class A>
std::string argumentText(const A& argument) {
  if constexpr (std::is_pointer_v<A>) {
    return argument->print(false);
  } else {
    static_assert(std::is_unsigned_v<A>, "a bound argument is a variable pointer or an unsigned index");
    return std::to_string(argument);
  }
}

template <class Owner>
std::string head(const Owner* owner) {
  return "listener " + owner->print(false) + "::_member_(";
}

}  // namespace slisten

// Gives back the spare capacity of a variable's listener list once the model
// is built; an empty list frees its block, which shrink_to_fit may keep.
inline void releaseListenerList(SListenerList& list) {
  if (list.empty()) {
    SListenerList().swap(list);
  } else {
    list.shrink_to_fit();
  }
}

template <class Owner>
class SListenerV0 final : public SListener {
 public:
  using Member = void (Owner::*)();
  SListenerV0(Owner* owner, Member member, const char* /*memberName*/) : owner_(owner), member_(member) {}

  bool call() override {
    (owner_->*member_)();
    return false;
  }
  std::string print() const override { return slisten::head(owner_) + ")"; }

 private:
  Owner* owner_;
  Member member_;
};

template <class Owner, class A>
class SListenerV1 final : public SListener {
 public:
  using Member = void (Owner::*)(A);
  SListenerV1(Owner* owner, Member member, const char* /*memberName*/, A first)
      : owner_(owner), member_(member), first_(first) {}

  bool call() override {
    (owner_->*member_)(first_);
    return false;
  }
  std::string print() const override { return slisten::head(owner_) + slisten::argumentText(first_) + ")"; }

 private:
  Owner* owner_;
  Member member_;
  A first_;
};

template <class Owner, class A, class B>
class SListenerV2 final : public SListener {
 public:
  using Member = void (Owner::*)(A, B);
  SListenerV2(Owner* owner, Member member, const char* /*memberName*/, A first, B second)
      : owner_(owner), member_(member), first_(first), second_(second) {}

  bool call() override {
    (owner_->*member_)(first_, second_);
    return false;
  }
  std::string print() const override {
    return slisten::head(owner_) + slisten::argumentText(first_) + ", " + slisten::argumentText(second_) + ")";
  }

 private:
  Owner* owner_;
  Member member_;
  A first_;
  B second_;
};

template <class Owner>
class SListenerB0 final : public SListener {
 public:
  using Member = bool (Owner::*)();
  SListenerB0(Owner* owner, Member member, const char* /*memberName*/) : owner_(owner), member_(member) {}

  bool call() override { return (owner_->*member_)(); }
  std::string print() const override { return slisten::head(owner_) + ")"; }

 private:
  Owner* owner_;
  Member member_;
};

template <class Owner, class A>
class SListenerB1 final : public SListener {
 public:
  using Member = bool (Owner::*)(A);
  SListenerB1(Owner* owner, Member member, const char* /*memberName*/, A first)
      : owner_(owner), member_(member), first_(first) {}

  bool call() override { return (owner_->*member_)(first_); }
  std::string print() const override { return slisten::head(owner_) + slisten::argumentText(first_) + ")"; }

 private:
  Owner* owner_;
  Member member_;
  A first_;
};

template <class Owner, class A, class B>
class SListenerB2 final : public SListener {
 public:
  using Member = bool (Owner::*)(A, B);
  SListenerB2(Owner* owner, Member member, const char* /*memberName*/, A first, B second)
      : owner_(owner), member_(member), first_(first), second_(second) {}

  bool call() override { return (owner_->*member_)(first_, second_); }
  std::string print() const override {
    return slisten::head(owner_) + slisten::argumentText(first_) + ", " + slisten::argumentText(second_) + ")";
  }

 private:
  Owner* owner_;
  Member member_;
  A first_;
  B second_;
};

}  // namespace vorlan
