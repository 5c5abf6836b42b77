// Common base of the support classes that report an error code.
#pragma once

class TNvObject {
public:
    TNvObject() = default;
    virtual ~TNvObject() = default;
    TNvObject(const TNvObject&) = delete;
    TNvObject& operator=(const TNvObject&) = delete;

    int LastError() const { return nLastError; }

protected:
    int nLastError = 0;
};
