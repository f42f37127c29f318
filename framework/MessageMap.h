#pragma once

#include <windows.h>

// Message maps: a static table of entries per class with a link to the base
// class's table. The dialog procedure walks them from the most derived class
// down and calls the first entry that matches.
class CCmdTarget;

// Calls one handler; returns the result the window procedure should report.
using MessageThunk = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT message;  // 0 ends the table
    UINT code;     // notification code for WM_COMMAND entries
    UINT id;       // control or command id for WM_COMMAND entries
    MessageThunk thunk;
};

struct MessageMap {
    const MessageMap* (*base)();  // null for the root
    const MessageMapEntry* entries;
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual const MessageMap* GetMessageMap() const;
    static const MessageMap* GetThisMessageMap();
    // The first entry of the chain that matches, or null.
    const MessageMapEntry* FindEntry(UINT message, UINT code, UINT id) const;
};

// Declaration inside a class.
#define DECLARE_MESSAGE_MAP()                         \
public:                                               \
    static const MessageMap* GetThisMessageMap();     \
    const MessageMap* GetMessageMap() const override; \
                                                      \
private:

// Definition in the class's source file.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const MessageMap* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const MessageMap* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;    \
        using TheBaseClass = baseClass;                 \
        static const MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                      \
    { 0, 0, 0, nullptr }                                                       \
    }                                                                          \
    ;                                                                          \
    static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

namespace framework_detail {
// F may be a member of T or of one of its bases (ON_COMMAND(ID_HELP, CWinApp::OnHelp)).
template <class T, auto F>
LRESULT CallVoid(CCmdTarget* target, WPARAM, LPARAM) {
    (static_cast<T*>(target)->*F)();
    return 0;
}
template <class T, void (T::*F)(UINT, LPARAM)>
LRESULT CallSysCommand(CCmdTarget* target, WPARAM wParam, LPARAM lParam) {
    (static_cast<T*>(target)->*F)(static_cast<UINT>(wParam), lParam);
    return 0;
}
template <class T, HCURSOR (T::*F)()>
LRESULT CallQueryDragIcon(CCmdTarget* target, WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>((static_cast<T*>(target)->*F)());
}
}  // namespace framework_detail

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, (id), &framework_detail::CallVoid<ThisClass, &ThisClass::memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) \
    {WM_COMMAND, BN_CLICKED, (id), &framework_detail::CallVoid<ThisClass, &ThisClass::memberFxn>},
#define ON_EN_CHANGE(id, memberFxn) \
    {WM_COMMAND, EN_CHANGE, (id), &framework_detail::CallVoid<ThisClass, &ThisClass::memberFxn>},
#define ON_WM_SYSCOMMAND() \
    {WM_SYSCOMMAND, 0, 0, &framework_detail::CallSysCommand<ThisClass, &ThisClass::OnSysCommand>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, &framework_detail::CallVoid<ThisClass, &ThisClass::OnPaint>},
#define ON_WM_DESTROY() \
    {WM_DESTROY, 0, 0, &framework_detail::CallVoid<ThisClass, &ThisClass::OnDestroy>},
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0,  \
     &framework_detail::CallQueryDragIcon<ThisClass, &ThisClass::OnQueryDragIcon>},
