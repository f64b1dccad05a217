#pragma once
class Structure {};
