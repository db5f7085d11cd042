// The local backend's sources live in server/backend and server/chat.
