#pragma once
class Utilities {
public:
    Utilities();
    virtual ~Utilities();
};
