#include "app/history/HistoryManager.h"

// FIXME: the conversation files come with the session store.
void HistoryManager::Awake() { LoadAllChatData(); }

void HistoryManager::LoadAllChatData() {}

void HistoryManager::SaveChatData() {}
