def hello():
    return "from parts.jar"
